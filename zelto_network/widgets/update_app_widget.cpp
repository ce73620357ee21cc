/*
 * Builds the full-update panel once, then keeps its action area in step with the download and the
 * version facts. A change of the download state, the refusal flag or the latest version rebuilds
 * that area; a change of the local version, the new-version flag or the language also resets the
 * fixed texts first. Progress only moves the existing label and bar. Taps go the other way, into
 * `UpdateDownload`, whose state changes come back as the next rebuild, so no tap handler edits the
 * action area itself.
 */
#include "widgets/update_app_widget.h"

#include "l10n/translation.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "utils/async.h"
#include "utils/file_logger.h"
#include "widgets/app_helper.h"
#include "widgets/app_images.h"
#include "widgets/close_cross_button.h"
#include "widgets/message_dialog.h"
#include "widgets/panel_dialog.h"
#include "widgets/pill_button.h"
#include "widgets/update_link_label.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

using State = UpdateDownload::State;

constexpr QSize kUpdateButtonSize{250, 38};

// `addButton` passes the same flag here and to `setEnabled`, so a button that takes no tap is also
// the grey one.
PillButtonStyle buttonStyle(bool enabled) {
    PillButtonStyle style;
    style.fill = enabled ? AppColors::accent : QColor(0x4A, 0x4A, 0x4A);
    style.label = AppTextStyles::textStyle13.withColor(enabled ? QColor(0x11, 0x11, 0x11)
                                                               : QColor(0x9D, 0x9D, 0x9C));
    return style;
}

QLabel* centredLabel(const TextStyle& style, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    style.applyTo(label);
    return label;
}

}  // namespace

// `_facts` is declared before `_download`, so it is already filled when the download copies it;
// the parameter `facts` is moved from by then and must not be used. The panel is both the parent
// of the download and the context of its dialogs.
UpdateAppWidget::UpdateAppWidget(Mode mode, UpdateFacts facts, std::function<void()> onUpdateTap,
                                 QWidget* parent)
    : QWidget(parent),
      _mode(mode),
      _facts(std::move(facts)),
      _onUpdateTap(std::move(onUpdateTap)),
      _download(new UpdateDownload(_facts, this, this)),
      _installing(new async::ExclusiveAction(QStringLiteral("UpdateApp install"), this)) {
    setObjectName(QStringLiteral("updateAppPanel"));
    setFixedSize(kSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 48, 40, 40);
    layout->setSpacing(0);

    auto* logo = new QLabel(this);
    logo->setPixmap(AppImages::pixmap(QStringLiteral("ic_logo2"), 100, devicePixelRatioF()));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    layout->addSpacing(20);

    _version = centredLabel(AppTextStyles::textStyle15.withSize(20).withWeight(600), this);
    _version->setObjectName(QStringLiteral("localVersion"));
    layout->addWidget(_version);
    layout->addSpacing(6);
    _currentLabel = centredLabel(AppTextStyles::textStyle12gray, this);
    layout->addWidget(_currentLabel);
    layout->addSpacing(36);

    _actions = new QWidget(this);
    _actions->setObjectName(QStringLiteral("updateActions"));
    _actionsLayout = new QVBoxLayout(_actions);
    _actionsLayout->setContentsMargins(0, 0, 0, 0);
    _actionsLayout->setSpacing(12);
    _actionsLayout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The reserved height keeps the link below from jumping when one state has a single button and
    // the next a text with a bar or button, as long as the content fits in 90.
    _actions->setMinimumHeight(90);
    layout->addWidget(_actions);
    layout->addSpacing(16);

    _link = new UpdateLinkLabel(this);
    _link->setObjectName(QStringLiteral("downloadPageLink"));
    connect(_link, &UpdateLinkLabel::clicked, this, [this] {
        // The data is asked for at the tap, not at construction, so the address in force at that
        // moment is opened; without data or with an empty address the tap does nothing.
        const std::optional<AppUpdateData> data =
            _facts.updateData ? _facts.updateData() : std::nullopt;
        if (data && !data->url.isEmpty()) AppHelper::openUrl(data->url);
    });
    layout->addWidget(_link, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    if (_mode != Mode::about) {
        auto* close = new CloseCrossButton(18, 6, QColor(0xB0, 0xB0, 0xB0), this);
        close->setObjectName(QStringLiteral("updateClose"));
        close->setCursor(Qt::PointingHandCursor);
        // The mark lies outside the layout and is placed by hand, so it must take its size before
        // its width is read: one 30 wide would start at x = 500 - 30 - 14 = 456.
        close->adjustSize();
        close->move(kSize.width() - close->width() - 14, 14);
        connect(close, &QAbstractButton::clicked, this, &UpdateAppWidget::onClose);
    }

    // Each fact may be missing, and is then shown as an empty version or as no new version. The
    // latest version appears only in the action area, so its change needs no more than a rebuild.
    if (_facts.localVersion) {
        connect(_facts.localVersion, &ObservableBase::changed, this, &UpdateAppWidget::retranslate);
    }
    if (_facts.latestVersion) {
        connect(_facts.latestVersion, &ObservableBase::changed, this,
                &UpdateAppWidget::rebuildActions);
    }
    if (_facts.hasNewVersion) {
        connect(_facts.hasNewVersion, &ObservableBase::changed, this,
                &UpdateAppWidget::retranslate);
    }
    connect(&_download->downloadState, &ObservableBase::changed, this,
            &UpdateAppWidget::rebuildActions);
    connect(&_download->installerRefused, &ObservableBase::changed, this,
            &UpdateAppWidget::rebuildActions);
    // A progress step does not rebuild, which would replace the bar at each one. `updateProgress`
    // sets `progress` before `progressText`, so listening to the text alone finds both values new.
    connect(&_download->progressText, &ObservableBase::changed, this,
            &UpdateAppWidget::showProgress);
    connect(&Translation::instance(), &Translation::localeChanged, this,
            &UpdateAppWidget::retranslate);
    // Gives the labels their first texts and builds the first actions; it needs all the widgets
    // above to exist.
    retranslate();
}

PanelDialog* UpdateAppWidget::openDialog(Mode mode, UpdateFacts facts, QWidget* context) {
    // The factory moves `facts` into the panel, so it is good for one call.
    return PanelDialog::open(context, kDialogName, [&](QWidget* parent) {
        return new UpdateAppWidget(mode, std::move(facts), {}, parent);
    });
}

void UpdateAppWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can be shown more than once; `_started` keeps a later show from starting the
    // download again.
    if (_mode != Mode::download || _started) return;
    _started = true;
    FileLogger::log(QStringLiteral("UpdateApp\uFF1Ainitiate"));
    async::fireAndForget(_download->onUpdate(), QStringLiteral("UpdateApp download"));
}

void UpdateAppWidget::paintEvent(QPaintEvent*) {
    if (_mode == Mode::about) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x2A, 0x2A, 0x2A), 1));
    painter.setBrush(AppColors::card);
    // The half-pixel inset puts the middle of the 1-wide pen at 0.5, so the border fills the
    // outermost pixel row instead of being cut at the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

void UpdateAppWidget::retranslate() {
    const QString local = _facts.localVersion ? _facts.localVersion->value() : QString();
    _version->setText(QStringLiteral("V") + local);
    _currentLabel->setText(l10n::text(QStringLiteral("update_app_current_Version")));
    _link->setText(l10n::text(QStringLiteral("update_app_down_error")));
    rebuildActions();
}

void UpdateAppWidget::rebuildActions() {
    const bool hasNew = _facts.hasNewVersion && _facts.hasNewVersion->value();
    _link->setVisible(hasNew);

    // `takeAt` hands over the layout item but not its widget, so both are disposed of. The widget
    // goes through `deleteLater` because a rebuild can run inside the click of the very button it
    // removes, as a retry does; hiding it at once keeps it from showing among the new ones.
    while (QLayoutItem* item = _actionsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The old label and bar still await deletion; null pointers make `showProgress` skip them in
    // the other states.
    _progressLabel = nullptr;
    _progressBar = nullptr;

    const auto addButton = [&](const QString& text, bool enabled, auto action) {
        auto* button = new PillButton(text, buttonStyle(enabled), _actions);
        button->setObjectName(QStringLiteral("updateButton"));
        button->setFixedSize(kUpdateButtonSize);
        button->setEnabled(enabled);
        button->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        connect(button, &QAbstractButton::clicked, this, action);
        _actionsLayout->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    const auto addText = [&](const QString& text) {
        QLabel* label = centredLabel(AppTextStyles::textStyle13, _actions);
        label->setObjectName(QStringLiteral("updateStateText"));
        label->setText(text);
        _actionsLayout->addWidget(label);
        return label;
    };

    switch (_download->downloadState.value()) {
        case State::idle: {
            const QString latest = _facts.latestVersion ? _facts.latestVersion->value() : QString();
            // With latest version 2.1.0 the label ends in " V2.1.0"; without a newer version the
            // button is disabled and only states that fact.
            addButton(hasNew ? l10n::text(QStringLiteral("update_app_check_latestVersion")) +
                                   QStringLiteral(" V") + latest
                             : l10n::text(QStringLiteral("update_app_already_latest_Version")),
                      hasNew, &UpdateAppWidget::onButton);
            break;
        }
        case State::downloading: {
            _progressLabel = addText({});
            _progressBar = new QProgressBar(_actions);
            _progressBar->setObjectName(QStringLiteral("updateProgress"));
            _progressBar->setFixedSize(200, 15);
            _progressBar->setRange(0, 1000);
            _progressBar->setTextVisible(false);
            _progressBar->setStyleSheet(
                QStringLiteral("QProgressBar{background:#3A3A3A;border:none;border-radius:7px;}"
                               "QProgressBar::chunk{background:#DBFF00;border-radius:7px;}"));
            _actionsLayout->addWidget(_progressBar, 0, Qt::AlignHCenter);
            // Fills the new bar at once, so a rebuild in mid-download, after a language change for
            // instance, keeps the progress reached.
            showProgress();
            break;
        }
        case State::downloaded:
            addText(l10n::text(QStringLiteral("hot_tip6")));
            // Once at a time: the installer is checked and started only once per tap.
            _installing->showOn(addButton(l10n::text(QStringLiteral("hot_tip7")), hasNew, [this] {
                _installing->trigger([this] { return _download->installApp(); });
            }));
            break;
        case State::failed:
            // A refused installer is named by its file name without the folder; other failures get
            // the general text.
            addText(_download->installerRefused.value()
                        ? l10n::text(QStringLiteral("update_app_installer_refused"))
                              .arg(QFileInfo(_download->downloadFilePath()).fileName())
                        : l10n::text(QStringLiteral("error_exception")));
            addButton(l10n::text(QStringLiteral("update_app_check_latestVersion2")), hasNew,
                      [this] {
                          // The retry starts over: `onUpdate` deletes a file left at the
                          // installer's path before fetching, unless another panel is already
                          // downloading it, which is then followed.
                          async::fireAndForget(_download->onUpdate(),
                                               QStringLiteral("UpdateApp download"));
                      });
            break;
    }
}

void UpdateAppWidget::showProgress() {
    if (!_progressLabel || !_progressBar) return;
    _progressLabel->setText(l10n::text(QStringLiteral("downloadInstallationPackage")) +
                            QStringLiteral(": ") + _download->progressText.value());
    // The bar counts in thousandths: a ratio of 0.4567 gives 456.7, rounded to 457, beside the
    // text "45.7%".
    _progressBar->setValue(qRound(_download->progress.value() * 1000));
}

void UpdateAppWidget::onButton() {
    if (!_facts.hasNewVersion || !_facts.hasNewVersion->value()) return;
    if (_mode == Mode::prompt) {
        async::fireAndForget(_download->onUpdate(), QStringLiteral("UpdateApp download"));
    } else if (_onUpdateTap) {
        _onUpdateTap();
    } else {
        // The new dialog gets a copy of the facts and a download of its own, so the state of this
        // panel's download does not change.
        openDialog(Mode::download, _facts, this);
    }
}

// Closes at once unless a download is under way. Otherwise the download runs on while the question
// is open, and only a confirmation abandons it and ends the dialog.
void UpdateAppWidget::onClose() {
    PanelDialog* dialog = PanelDialog::of(this);
    if (_download->downloadState.value() != State::downloading) {
        _download->endWithPanel();
        if (dialog) dialog->finish();
        return;
    }
    MessageDialogConfig config;
    config.iconType = DialogIconType::info;
    config.title = QStringLiteral("gentleReminder");
    config.message = QStringLiteral("hot_tip5");
    config.buttonText = QStringLiteral("confirm");
    config.cancelButtonText = QStringLiteral("cancel");
    // The panel or its dialog may be gone when the answer comes, so both are held weakly and
    // tested separately.
    const QPointer<UpdateAppWidget> self(this);
    const QPointer<PanelDialog> host(dialog);
    config.onConfirm = [self, host] {
        if (self) self->_download->abandon();
        if (host) host->finish();
    };
    async::fireAndForget(MessageDialog::show(std::move(config), this),
                         QStringLiteral("update close question"));
}
