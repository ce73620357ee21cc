/*
 * Builds the panel where a new instance is configured and turns its fields into a launch request.
 * The controls hold the values while the user edits; launch() validates, then has each control
 * save itself through a callback into m_request, and hands the result to the launch flow. Pending
 * mounts live in m_mounts, and the widgets that show them are thrown away and rebuilt whenever
 * that list or the editor's open state changes. The form never closes itself: it emits
 * closeRequested() and leaves the closing to its owner.
 */
#include "launch/launch_form.h"

#include "catalogue/image_catalogue.h"
#include "common/clock.h"
#include "controls/confirmation_dialog.h"
#include "controls/divider.h"
#include "controls/switch_button.h"
#include "ffi.h"
#include "kv_platform.h"
#include "launch/launch_flow.h"
#include "launch/launch_rules.h"
#include "mounts/clipping_text_field.h"
#include "mounts/editable_mount_point.h"
#include "mounts/mount_points_view.h"
#include "mounts/spec_input.h"
#include "notifications/notifications_state.h"
#include "settings/client_settings.h"
#include "size_controls/cpus_slider.h"
#include "size_controls/size_sliders.h"
#include "vm_providers.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrovan {

namespace {

constexpr int kLaunchFormMargin = 40;

// Plain text, so a title that comes from image data is not interpreted as markup.
QLabel* heading(const QString& text, int pixelSize, QWidget* parent, bool light = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    if (light) font.setWeight(QFont::Light);
    label->setFont(font);
    return label;
}

QPushButton* textButton(const QString& text, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setProperty("role", QStringLiteral("primary"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* outlinedButton(const QString& text, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setProperty("role", QStringLiteral("outlined"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Mounts in this form are shown, compared and launched by their first target path; one without
// targets gives an empty string.
QString firstTarget(const MountRequest& mount) {
    return mount.target_paths().empty()
               ? QString()
               : QString::fromStdString(mount.target_paths(0).target_path());
}

}  // namespace

LaunchForm::LaunchForm(ProviderContainer& container, SidebarState& sidebar,
                       FindReply_ImageInfo image, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_sidebar(sidebar),
      m_image(std::move(image)),
      m_randomName(randomNameProvider(container)),
      m_scrollTimer(Clock::instance().createTimer(this)) {
    setObjectName(QStringLiteral("launch-form"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(kLaunchFormMargin, 24, 24, 8);
    titleRow->addWidget(heading(QStringLiteral("Configure instance"), 24, this));
    titleRow->addStretch(1);
    m_close = new QPushButton(QStringLiteral("\u2715"), this);
    m_close->setObjectName(QStringLiteral("launch-form-close"));
    m_close->setFlat(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setStyleSheet(
        QStringLiteral("QPushButton { border: none; font-size: 20px; padding: 4px 8px; }"
                       "QPushButton:hover { background: #F2F2F2; }"));
    titleRow->addWidget(m_close);
    column->addLayout(titleRow);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("launch-form-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Creates the fields that later code relies on, among them m_name, so it has to run before the
    // random-name signal is connected below.
    m_scroll->setWidget(buildBody());
    column->addWidget(m_scroll, 1);

    column->addWidget(divider(this));
    auto* bottomRow = new QHBoxLayout;
    bottomRow->setContentsMargins(kLaunchFormMargin, 16, kLaunchFormMargin, 16);
    bottomRow->setSpacing(16);
    m_launch = textButton(QStringLiteral("Launch"), "launch-form-launch", this);
    bottomRow->addWidget(m_launch);
    m_cancel = outlinedButton(QStringLiteral("Cancel"), "launch-form-cancel", this);
    bottomRow->addWidget(m_cancel);
    bottomRow->addStretch(1);
    column->addLayout(bottomRow);

    connect(m_close, &QPushButton::clicked, this, &LaunchForm::closeRequested);
    connect(m_cancel, &QPushButton::clicked, this, &LaunchForm::closeRequested);
    connect(m_launch, &QPushButton::clicked, this, &LaunchForm::launch);
    // A name that arrives or changes after the form opened must reach the hint, because the hint
    // is the name an empty field launches with.
    connect(m_randomName.get(), &CellBase::changed, this,
            [this] { m_name->setHintText(placeholderName()); });
    connect(m_scrollTimer.get(), &ClockTimer::timeout, this, &LaunchForm::scrollToEnd);
}

LaunchForm::~LaunchForm() = default;

// The body starts without a parent; the scroll area takes ownership of it in setWidget().
QWidget* LaunchForm::buildBody() {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("launch-form-body"));
    body->setStyleSheet(QStringLiteral("QWidget#launch-form-body { background: white; }"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kLaunchFormMargin, 16, kLaunchFormMargin, 32);
    column->setSpacing(16);

    column->addWidget(heading(QStringLiteral("Image"), 18, body));
    QLabel* imageLabel = heading(imageName(m_image), 18, body, true);
    imageLabel->setObjectName(QStringLiteral("launch-form-image"));
    column->addWidget(imageLabel);
    column->addSpacing(8);

    SpecInput::Fields name;
    name.autofocus = true;
    name.label = QStringLiteral("Name");
    name.caption = QStringLiteral("Names cannot be changed once an instance is created");
    name.hintText = placeholderName();
    name.width = kNameWidth;
    // Looks up the present and deleted instances at each validation, so the answer reflects the
    // lists as they are then and not as they were when the form opened.
    name.validator = [this](const QString& text) {
        return nameError(text, vmNamesProvider(m_container).get(),
                         deletedVmsProvider(m_container).get());
    };
    // A blank field falls back to the generated name: with the hint "calm-heron", both "" and "
    // " save "calm-heron". Other text is stored as typed, without trimming.
    name.onSaved = [this](const QString& text) {
        const QString chosen = text.trimmed().isEmpty() ? placeholderName() : text;
        m_request.set_instance_name(chosen.toStdString());
    };
    m_name = new SpecInput(std::move(name), body);
    column->addWidget(m_name);
    // The name's message shows while the user types.
    connect(m_name->field(), &QLineEdit::textChanged, m_name, [this] { m_name->validate(); });

    column->addSpacing(8);
    column->addWidget(divider(body));
    column->addWidget(heading(QStringLiteral("Resources"), 24, body));
    // Used for display. If the library gives no readable text for a size, the plain byte text
    // stands in.
    auto sizeText = [this](qint64 bytes) {
        auto text = tarnelFfiProvider(m_container).humanReadableMemory(bytes);
        return text ? *text : bytesText(bytes);
    };
    auto* resources = new QHBoxLayout;
    resources->setSpacing(kResourceGap);
    m_cpus = new CpusSlider(
        m_container, kDefaultCpus,
        [this](std::optional<int> cpus) {
            // Without a value the field stays unset in the request, which launch() has just
            // cleared.
            if (cpus) m_request.set_num_cores(*cpus);
        },
        body);
    // Memory and disk travel as the text made by bytesText(), not as the readable form shown
    // beside the slider.
    m_ram = new RamSlider(
        m_container, kDefaultRam, kLaunchMinimumRam, sizeText,
        [this](qint64 bytes) { m_request.set_mem_size(bytesText(bytes).toStdString()); }, body);
    m_disk = new DiskSlider(
        m_container, kDefaultDisk, kLaunchMinimumDisk, sizeText,
        [this](qint64 bytes) { m_request.set_disk_space(bytesText(bytes).toStdString()); }, body);
    // The element type is spelled out because the three controls have different pointer types,
    // from which no common one would be deduced. The equal stretch shares the row evenly above the
    // minimum width.
    for (QWidget* control : std::initializer_list<QWidget*>{m_cpus, m_ram, m_disk}) {
        control->setMinimumWidth(180);
        resources->addWidget(control, 1);
    }
    column->addLayout(resources);

    column->addSpacing(8);
    column->addWidget(divider(body));
    column->addWidget(heading(QStringLiteral("Bridged network"), 24, body));
    m_bridged = new SwitchButton(QStringLiteral("Connect to bridged network"), 25, false, body);
    m_bridged->setObjectName(QStringLiteral("launch-form-bridged"));
    column->addWidget(m_bridged, 0, Qt::AlignLeft);

    column->addSpacing(8);
    column->addWidget(divider(body));
    column->addWidget(heading(QStringLiteral("Mounts"), 24, body));
    // A column of its own keeps the place of the mounts: a rebuilt area is added here and so stays
    // above the stretch that ends the body.
    m_mountsColumn = new QVBoxLayout;
    m_mountsColumn->setContentsMargins(0, 0, 0, 0);
    m_mountsColumn->setSpacing(0);
    column->addLayout(m_mountsColumn);
    column->addStretch(1);
    rebuildMounts();
    return body;
}

// Can be empty, when no name has been generated; launch() handles that case before it saves
// anything.
QString LaunchForm::placeholderName() const { return m_randomName->get().name; }

QString LaunchForm::imageNameText() const {
    return findChild<QLabel*>(QStringLiteral("launch-form-image"))->text();
}

void LaunchForm::rebuildMounts() {
    // The list, and the editor or its button: made again from the pending list.
    // The focus stays in the mounts (a hidden focus widget would hand it on, scrolling
    // the form to wherever it lands).
    QWidget* focused = QApplication::focusWidget();
    // With no focus widget at all isAncestorOf() returns false, so the null pointer is not used on
    // the next line.
    const bool hadFocus = m_mountsArea && m_mountsArea->isAncestorOf(focused);
    if (hadFocus) focused->clearFocus();
    // Deleted later: the click that asked for the rebuild may come from inside it.
    if (m_mountsArea) {
        // Hidden at once, since deletion waits for the event loop and the old area would otherwise
        // be visible next to the new one.
        m_mountsArea->hide();
        m_mountsArea->deleteLater();
    }
    // These point into the area just discarded. Clearing them also carries meaning: launch() and
    // saveMountEditor() take a null m_editor as "no editor open".
    m_editor = nullptr;
    m_saveMount = nullptr;
    m_cancelMount = nullptr;
    m_addMount = nullptr;
    m_mountsArea = new QWidget;
    auto* column = new QVBoxLayout(m_mountsArea);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The view works with source and target pairs, so each pending request is reduced to its
    // source and first target.
    std::vector<MountInfo_MountPaths> shown;
    for (const MountRequest& mount : m_mounts) {
        MountInfo_MountPaths paths;
        paths.set_source_path(mount.source_path());
        paths.set_target_path(firstTarget(mount).toStdString());
        shown.push_back(std::move(paths));
    }
    MountPointsView::Fields view;
    view.mounts = shown;
    view.editable = true;
    view.onRemove = [this](const MountInfo_MountPaths& mount) {
        removeMount(QString::fromStdString(mount.source_path()),
                    QString::fromStdString(mount.target_path()));
    };
    m_mountsView = new MountPointsView(std::move(view), m_mountsArea);
    column->addWidget(m_mountsView);
    if (!m_mounts.empty()) column->addSpacing(20);

    if (!m_editorOpen) {
        m_addMount =
            outlinedButton(QStringLiteral("Add mount"), "launch-form-add-mount", m_mountsArea);
        column->addWidget(m_addMount, 0, Qt::AlignLeft);
        connect(m_addMount, &QPushButton::clicked, this, &LaunchForm::openMountEditor);
    } else {
        const std::optional<QString> home = kvPlatform().homeDirectory();
        // The home folder is suggested as source until it is mounted. With home "/home/sam" and a
        // pending mount of "/home/sam", the editor opens without a suggestion; a mount of
        // "/home/sam/src" does not count, as the paths are compared whole. If the platform names
        // no home folder, there is likewise no suggestion.
        const bool homeMounted =
            home && std::any_of(m_mounts.begin(), m_mounts.end(), [&](const MountRequest& mount) {
                return QString::fromStdString(mount.source_path()) == *home;
            });
        EditableMountPoint::Fields fields;
        if (!homeMounted) fields.initialSource = home;
        for (const MountRequest& mount : m_mounts)
            fields.existingTargets.append(firstTarget(mount));
        // Only appends and does not rebuild, so both callers of save() can decide what follows:
        // saveMountEditor() closes the editor, launch() goes on to read the list.
        fields.onSaved = [this](const MountRequest& request) { m_mounts.push_back(request); };
        m_editor = new EditableMountPoint(m_container, std::move(fields), m_mountsArea);
        column->addWidget(m_editor);
        column->addSpacing(16);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(16);
        m_saveMount = textButton(QStringLiteral("Save"), "launch-form-save-mount", m_mountsArea);
        m_cancelMount =
            outlinedButton(QStringLiteral("Cancel"), "launch-form-cancel-mount", m_mountsArea);
        buttons->addWidget(m_saveMount);
        buttons->addWidget(m_cancelMount);
        buttons->addStretch(1);
        column->addLayout(buttons);
        connect(m_saveMount, &QPushButton::clicked, this, &LaunchForm::saveMountEditor);
        connect(m_cancelMount, &QPushButton::clicked, this, &LaunchForm::closeMountEditor);
    }
    m_mountsColumn->addWidget(m_mountsArea);
    // Puts the focus back where the user was working. Just one of the two exists: the editor when
    // it is open, the button otherwise.
    if (hadFocus) {
        if (m_editor)
            m_editor->sourceField()->setFocus();
        else
            m_addMount->setFocus();
    }
}

void LaunchForm::openMountEditor() {
    // Set before the rebuild, which reads the flag to choose between editor and button.
    m_editorOpen = true;
    rebuildMounts();
    // The scroll range grows only once the new editor has been laid out, so the scrolling waits a
    // little instead of using the old maximum.
    m_scrollTimer->start(kScrollDelay, false);
}

void LaunchForm::closeMountEditor() {
    m_editorOpen = false;
    rebuildMounts();
}

void LaunchForm::saveMountEditor() {
    // A failed check leaves the editor open with its contents. On success save() appends to
    // m_mounts first, and the rebuild made by closing then shows the new entry.
    if (!m_editor || !m_editor->validate()) return;
    m_editor->save();
    closeMountEditor();
}

void LaunchForm::removeMount(const QString& source, const QString& target) {
    // Matches by paths, not by position, so entries that share both source and target go together.
    std::erase_if(m_mounts, [&](const MountRequest& mount) {
        return QString::fromStdString(mount.source_path()) == source &&
               firstTarget(mount) == target;
    });
    rebuildMounts();
}

void LaunchForm::scrollToEnd() {
    // One opening of the editor gives one scroll; the timer is stopped here and started again by
    // the next opening.
    m_scrollTimer->stop();
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // Owned by the scroll bar and deleted when it stops. The end value is the maximum at this
    // moment, so growth during the animation is not followed.
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(int(kScrollDuration.count()));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(bar->value());
    animation->setEndValue(bar->maximum());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LaunchForm::launch() {
    // Starts from an empty request, because network options are appended: without this, a second
    // attempt after one that got as far as the bridged line would carry "bridged" twice. It also
    // drops values that a control may leave unset this time.
    m_request.Clear();
    bool valid = m_name->validate();
    // validate() stands on the left so that it runs even when the name is already wrong; with the
    // operands swapped the mount's errors would stay hidden until the name was right.
    if (m_editor) valid = m_editor->validate() && valid;
    if (!valid) return;
    // A blank name is valid only as long as a generated one can replace it. Otherwise the
    // generator's error is reported and the form stays open.
    if (m_name->text().trimmed().isEmpty() && placeholderName().isEmpty()) {
        notificationsProvider(m_container)
            ->addError(m_randomName->get().error, [](const QString& error) {
                return QString(QStringLiteral("Failed to generate an instance name: ") + error);
            });
        return;
    }
    // A mount typed into the open editor but not saved joins the list first.
    if (m_editor) m_editor->save();
    // Has to come before the mounts are prepared below, since they take the instance name from the
    // request.
    m_name->save();
    m_cpus->save();
    m_ram->save();
    m_disk->save();
    if (m_bridged->isChecked()) m_request.add_network_options()->set_id("bridged");
    if (!setLaunchImage(m_request, m_image)) return;
    // The name is written into copies, so the form's pending mounts stay free of any instance
    // name.
    std::vector<MountRequest> mounts = m_mounts;
    for (MountRequest& mount : mounts)
        if (!mount.target_paths().empty())
            mount.mutable_target_paths(0)->set_instance_name(m_request.instance_name());
    // The operation belongs to the provider container and not to this form, so the launch
    // continues after the form is closed.
    initiateLaunchFlow(m_container, m_sidebar, m_request, std::move(mounts));
    Q_EMIT closeRequested();
}

// Compares present values with the defaults, so a slider moved away and back counts as unchanged.
// Spaces alone in the name do count as a change. An open mount editor is not considered, because
// Escape deals with it before asking here.
bool LaunchForm::changed() const {
    return !m_name->text().isEmpty() || m_cpus->value() != kDefaultCpus ||
           m_ram->value() != kDefaultRam || m_disk->value() != kDefaultDisk ||
           m_bridged->isChecked() || !m_mounts.empty();
}

void LaunchForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The innermost editor goes first, its contents dropped as its "Cancel" does; what
    // the user set in the form itself is thrown away only when they say so.
    if (m_editorOpen) {
        // One Escape closes the editor alone; a second one is needed to reach the form itself.
        closeMountEditor();
    } else if (!changed()) {
        Q_EMIT closeRequested();
    } else if (!m_discardQuestion) {
        // Asked once at a time: while the question exists, further presses of Escape do nothing.
        // open() returns immediately, so the answer arrives through the button connections.
        m_discardQuestion = discardQuestion();
        m_discardQuestion->open();
    }
}

ConfirmationDialog* LaunchForm::discardDialog() const { return m_discardQuestion.data(); }

ConfirmationDialog* LaunchForm::discardQuestion() {
    auto* body =
        new QLabel(QStringLiteral("The settings you made for this instance will be lost."));
    body->setObjectName(QStringLiteral("discard-launch-body"));
    body->setWordWrap(true);
    QFont font = body->font();
    font.setPixelSize(16);
    body->setFont(font);
    // Parented to the window instead of the panel, so the dialog belongs to the whole window. The
    // two callbacks stay empty because the buttons are connected below.
    auto* dialog =
        new ConfirmationDialog({QStringLiteral("Discard changes"), QStringLiteral("Discard"),
                                QStringLiteral("Keep editing"), kDiscardWidth},
                               body, {}, {}, window());
    dialog->setObjectName(QStringLiteral("discard-launch-dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The question is closed before the form asks to be closed. "Keep editing" merely rejects the
    // dialog and leaves the settings untouched.
    connect(dialog->actionButton(), &QPushButton::clicked, this, [this, dialog] {
        dialog->accept();
        Q_EMIT closeRequested();
    });
    connect(dialog->inactionButton(), &QPushButton::clicked, dialog, &QDialog::reject);
    return dialog;
}

void LaunchForm::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The edge that leads while the panel slides over the page.
    QPainter painter(this);
    // A grey line down the left edge, drawn after the base class has painted.
    painter.setPen(QColor(0xD9, 0xD9, 0xD9));
    painter.drawLine(0, 0, 0, height());
}

}  // namespace kestrovan
