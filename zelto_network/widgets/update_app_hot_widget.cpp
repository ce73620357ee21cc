#include "widgets/update_app_hot_widget.h"

#include "channelService/native_app.h"
#include "command/shell_launch.h"
#include "common/clock.h"
#include "common/flow_note.h"
#include "common/view_guard.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "platform/downloaded_programs.h"
#include "services/app_controller.h"
#include "services/global_service.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "utils/async.h"
#include "utils/file_helper.h"
#include "utils/file_logger.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/app_images.h"
#include "widgets/hot_package_rules.h"
#include "widgets/loading_widget.h"
#include "widgets/native_window.h"
#include "widgets/panel_dialog.h"
#include "widgets/pill_button.h"
#include "widgets/update_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr QSize kHotUpdateButtonSize{300, 45};

// The updater's start ends with its panel until the updater is launched: a panel closed
// (skipped) while the checks run starts nothing. Once launched it runs on whatever the
// panel (the client ends once the updater has ended); a failure is the panel's, shown by
// `showFailed` while it still lives.
QCoro::Task<> runUpdater(async::ViewGuard<UpdateAppHotWidget> view, QString program,
                         QStringList arguments, QString package, quintptr ownerWindow,
                         std::function<void(UpdateAppHotWidget*)> showFailed) {
    const auto failed = [&](const QString& why) {
        FileLogger::log(QStringLiteral("update failed: ") + why + QLatin1Char('\n') +
                        QStringLiteral("at starting ") + program + QLatin1Char(' ') +
                        arguments.join(QLatin1Char(' ')));
        if (UpdateAppHotWidget* shown = view.land()) showFailed(shown);
    };
    // The updater runs with the client's rights: it is admitted as the installer is, and
    // held unchanged until its start has returned.
    auto admitting = DownloadedPrograms::admit(DownloadedPrograms::Kind::updater, program,
                                               FileHelper::getCurrentPath());
    const Result<DownloadedPrograms::Hold> admitted = co_await std::move(admitting);
    if (!admitted) {
        failed(admitted.error().message);
        co_return;
    }
    // The package it unpacks into the installation: held unchanged, and still the one whose
    // digest was checked when it was kept.
    auto holding = DownloadedPrograms::hold(package, update_paths::hotPackageFolder());
    const Result<DownloadedPrograms::Hold> held = co_await std::move(holding);
    if (!held) {
        failed(held.error().message);
        co_return;
    }
    auto hashing = AppController::calculateFileMD5(package);
    const Result<QString> digest = co_await std::move(hashing);
    const QString kept = PreferencesHelper::value(Prefs::md5Hash);
    if (!digest || digest->isEmpty() || *digest != kept) {
        failed(QStringLiteral("the package's digest ") + digest.value_or(QString()) +
               QStringLiteral(" is not the one checked when it was kept, ") + kept);
        co_return;
    }
    // Read while held: what it would write in the installation, before anything is run.
    const QString install = FileHelper::getCurrentPath();
    auto reading =
        async::runInWorker([package, install] { return hot_package::refusal(package, install); });
    const QString refused = co_await std::move(reading);
    if (!refused.isEmpty()) {
        failed(refused);
        co_return;
    }
    // The last point at which the start is the panel's: skipped or gone, nothing runs.
    UpdateAppHotWidget* panel = view.land();
    if (!panel || panel->isClosed()) {
        async::noteFlow(QStringLiteral("hot updater: its panel has closed; nothing is started"));
        co_return;
    }
    // Through the shell, which raises the consent prompt the updater's manifest may ask
    // for; the client waits for the updater's end.
    ShellLaunch launch;
    launch.program = program;
    launch.arguments = arguments;
    launch.workingDirectory = QFileInfo(program).absolutePath();
    launch.ownerWindow = ownerWindow;
    auto running = launchThroughShell(std::move(launch));
    const ShellLaunchOutcome outcome = co_await std::move(running);
    if (!outcome.started) {
        failed(outcome.error);
        co_return;
    }
    if (!outcome.standardError.isEmpty()) {
        FileLogger::log(QStringLiteral("run updater stderr: ") +
                        QString::fromLocal8Bit(outcome.standardError));
    }
    co_await sleepFor(UpdateAppHotWidget::kExitDelay);
    NativeApp::endProcess(0);
}

}  // namespace

UpdateAppHotWidget::UpdateAppHotWidget(bool isForceUpdate, QString fileName, QWidget* parent)
    : QWidget(parent), _isForceUpdate(isForceUpdate), _fileName(std::move(fileName)) {
    GlobalService* global = Registry::instance().find<GlobalService>();
    _locale = global ? global->localeController() : nullptr;
    setObjectName(QStringLiteral("updateAppHotPanel"));
    setFixedSize(kSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(50, 44, 50, 40);
    layout->setSpacing(0);
    auto* logo = new QLabel(this);
    logo->setPixmap(AppImages::pixmap(QStringLiteral("ic_logo2"), 100, devicePixelRatioF()));
    logo->setFixedSize(100, 100);
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(24);

    auto* title = new QLabel(l10n::text(QStringLiteral("hot_tip")), this);
    title->setObjectName(QStringLiteral("hotTitle"));
    AppTextStyles::textStyle15.withSize(20).withWeight(600).applyTo(title);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addSpacing(12);
    auto* message = new QLabel(l10n::text(QStringLiteral("hot_tip2")), this);
    message->setObjectName(QStringLiteral("hotMessage"));
    AppTextStyles::textStyle13.withColor(QColor(0xB0, 0xB0, 0xB0)).applyTo(message);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    layout->addWidget(message);
    layout->addStretch(1);
    _failedLabel = new QLabel(l10n::text(QStringLiteral("hot_update_failed")), this);
    _failedLabel->setObjectName(QStringLiteral("hotFailed"));
    AppTextStyles::textStyle13.withColor(QColor(0xFF, 0x6B, 0x6B)).applyTo(_failedLabel);
    _failedLabel->setAlignment(Qt::AlignCenter);
    _failedLabel->setWordWrap(true);
    _failedLabel->hide();
    layout->addWidget(_failedLabel);
    layout->addSpacing(12);

    _updateButton = new PillButton(
        l10n::text(QStringLiteral("hot_tip3")),
        PillButtonStyle::accentFill(
            AppTextStyles::textStyle15.withColor(QColor(0x11, 0x11, 0x11)).withWeight(600)),
        this);
    _updateButton->setObjectName(QStringLiteral("hotUpdate"));
    _updateButton->setFixedSize(kHotUpdateButtonSize);
    // The spinner covers the label while the updater starts.
    _updateFace = new QStackedLayout(_updateButton);
    _updateFace->setStackingMode(QStackedLayout::StackAll);
    auto* spinnerHolder = new QWidget(_updateButton);
    auto* spinnerLayout = new QVBoxLayout(spinnerHolder);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new LoadingWidget(12, 3, spinnerHolder);
    spinner->setObjectName(QStringLiteral("hotSpinner"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    spinnerHolder->setAttribute(Qt::WA_TransparentForMouseEvents);
    _updateFace->addWidget(spinnerHolder);
    spinnerHolder->hide();
    connect(_updateButton, &QAbstractButton::clicked, this, &UpdateAppHotWidget::startUpdater);
    layout->addWidget(_updateButton, 0, Qt::AlignHCenter);

    if (!_isForceUpdate) addSkipButton();
}

void UpdateAppHotWidget::addSkipButton() {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addSpacing(14);
    PillButtonStyle outlined;
    outlined.borderColor = QColor(0x6A, 0x6A, 0x6A);
    outlined.borderWidth = 1;
    outlined.label = AppTextStyles::textStyle15;
    _skipButton = new PillButton(l10n::text(QStringLiteral("hot_tip4")), outlined, this);
    _skipButton->setObjectName(QStringLiteral("hotSkip"));
    _skipButton->setFixedSize(kHotUpdateButtonSize);
    connect(_skipButton, &QAbstractButton::clicked, this, [this] {
        if (PanelDialog* dialog = PanelDialog::of(this)) dialog->finish();
    });
    layout->addWidget(_skipButton, 0, Qt::AlignHCenter);
}

bool UpdateAppHotWidget::isClosed() {
    const PanelDialog* dialog = PanelDialog::of(this);
    return dialog && dialog->isFinished();
}

void UpdateAppHotWidget::showStartFailed() {
    setUpdating(false);
    // Said on the panel: the same refusal would come again, so a forced update gets the
    // skip it lacked, and the client runs on with the version it has.
    _failedLabel->show();
    if (!_skipButton) addSkipButton();
}

PanelDialog* UpdateAppHotWidget::openDialog(bool isForceUpdate, const QString& fileName,
                                            QWidget* context) {
    return PanelDialog::open(context, kDialogName, [&](QWidget* parent) {
        return new UpdateAppHotWidget(isForceUpdate, fileName, parent);
    });
}

QStringList UpdateAppHotWidget::updaterArguments(const QString& installFolder, bool isEnglish,
                                                 const QString& fileName) {
    const QString folder = QDir::toNativeSeparators(installFolder);
    return {
        QStringLiteral("main=") +
            QDir::toNativeSeparators(
                QDir(installFolder).filePath(QStringLiteral("zelto_network.exe"))),
        QStringLiteral("isEn=") + (isEnglish ? QStringLiteral("true") : QStringLiteral("false")),
        // The package's own folder: the package is never kept among the installation's files.
        QStringLiteral("libsPath=") +
            QDir::toNativeSeparators(update_paths::hotPackageFolderIn(installFolder)),
        QStringLiteral("extractToPath=") + folder,
        QStringLiteral("agentFileName=") + fileName,
    };
}

bool UpdateAppHotWidget::isEnglish() const { return !LocaleController::isChinese(_locale); }

void UpdateAppHotWidget::setUpdating(bool updating) {
    _isUpdating = updating;
    _updateButton->setEnabled(!updating);
    _updateButton->setText(updating ? QString() : l10n::text(QStringLiteral("hot_tip3")));
    _updateFace->widget(0)->setVisible(updating);
}

void UpdateAppHotWidget::startUpdater() {
    if (_isUpdating) return;
    setUpdating(true);
    // The name comes from the server and goes to the updater as the file to unpack.
    if (!update_paths::isPackageFileName(_fileName)) {
        FileLogger::log(QStringLiteral("update failed: the update file name is no package name: ") +
                        _fileName + QLatin1Char('\n') +
                        QStringLiteral("at checking the file name"));
        showStartFailed();
        return;
    }
    const QString install = FileHelper::getCurrentPath();
    const QString updater = update_paths::hotUpdaterIn(install);
    async::fireAndForget(
        runUpdater(async::ViewGuard<UpdateAppHotWidget>(this, QStringLiteral("hot updater")),
                   updater, updaterArguments(install, isEnglish(), _fileName),
                   QDir(update_paths::hotPackageFolder()).filePath(_fileName), nativeWindowOf(this),
                   [](UpdateAppHotWidget* panel) { panel->showStartFailed(); }),
        QStringLiteral("hot updater"));
}

void UpdateAppHotWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x2A, 0x2A, 0x2A), 1));
    painter.setBrush(AppColors::card);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}
