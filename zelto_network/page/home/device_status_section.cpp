/*
 * Builds the home page's left column once and then repaints it from observable state. The
 * constructor creates all widgets first, connects the signals, and ends with one refresh of each
 * kind, so the column is right before anything changes. Run-state changes lead to refreshStatus,
 * which reads both nodes afresh, passes them through DeviceStatusRules and writes the results to
 * the widgets. Taps go the other way, mostly to HomeController, whose effects come back through
 * the same observables. The bell and the PCDN hint have refreshes of their own, as they depend on
 * other fields.
 */
#include "page/home/device_status_section.h"

#include "common/exclusive_action.h"
#include "config/app_config.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "page/home/home_controller.h"
#include "page/home/node_animation_widget.h"
#include "page/home/node_tile.h"
#include "page/home/rounded_panel.h"
#include "page/home/tap_target.h"
#include "services/global_service.h"
#include "services/notice_controller.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "utils/async.h"
#include "widgets/app_images.h"
#include "widgets/device_info_dialog.h"
#include "widgets/emoji_text.h"
#include "widgets/notice_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QColor kBellHighlight{0xBD, 0xD5, 0x23};
const QColor kDebugRed{0xE5, 0x39, 0x35};

// A debug build paints fill and border red whatever the state, so there only the text colour still
// tells running (accent) from not running (white).
QString pillSheet(bool running, bool debugBuild) {
    const QColor text = running ? AppColors::accent : QColor(Qt::white);
    const QString fill = debugBuild ? kDebugRed.name() : QStringLiteral("transparent");
    const QString border =
        debugBuild ? kDebugRed.name()
                   : (running ? AppColors::accent.name() : QStringLiteral("rgba(255,255,255,90)"));
    return QStringLiteral(
               "QLabel { color: %1; background: %2; border: 1px solid %3;"
               " border-radius: 15px; padding: 0 14px; font-size: 13px; }")
        .arg(text.name(), fill, border);
}

}  // namespace

// The three make functions must run before the refreshes at the end, which use the labels, tiles
// and tap target they create without a null check.
DeviceStatusSection::DeviceStatusSection(HomeController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("DeviceStatusSection"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(makeStatusPanel());
    column->addWidget(makeTasksRow());
    column->addWidget(makeTiles());
    column->addStretch(1);

    GlobalService& global = _controller.globalService();
    // The fields hold different value types, so they are cast to their common base to fit one
    // list. One slot serves all six because the pill, count and button each combine both nodes: a
    // change in one field can alter several widgets.
    for (ObservableBase* field : {static_cast<ObservableBase*>(&global.isEdgeRunning),
                                  static_cast<ObservableBase*>(&global.isEdgeOnline),
                                  static_cast<ObservableBase*>(&global.isAgentRunning),
                                  static_cast<ObservableBase*>(&global.isAgentOnline),
                                  static_cast<ObservableBase*>(&global.storageStatus),
                                  static_cast<ObservableBase*>(&global.pcdnStatus)})
        connect(field, &ObservableBase::changed, this, &DeviceStatusSection::refreshStatus);
    connect(&global.showPcdnTooltip, &ObservableBase::changed, this,
            &DeviceStatusSection::refreshHint);
    // Without a notice controller there is nothing to listen to, and the bell keeps the plain look
    // that refreshBell gives it.
    if (NoticeController* notices = _controller.noticeController())
        connect(&notices->notices, &ObservableBase::changed, this,
                &DeviceStatusSection::refreshBell);
    connect(&Translation::instance(), &Translation::localeChanged, this,
            &DeviceStatusSection::retranslate);
    // This also runs refreshStatus, which is why the first status refresh isn't called separately.
    retranslate();
    refreshBell();
    refreshHint();
}

QWidget* DeviceStatusSection::makeStatusPanel() {
    auto* panel = new RoundedPanel(this, 16);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    _pill = new QLabel(panel);
    _pill->setFixedHeight(30);
    _bell = toEmojiText(QStringLiteral("🔔"), 20, panel);
    _bell->setFixedSize(45, 45);
    _bell->setAlignment(Qt::AlignCenter);
    // The controller is looked up at the tap, and the dialog gets the notices held at that moment.
    // Without a controller the tap does nothing.
    TapTarget::install(_bell, [this] {
        if (NoticeController* notices = _controller.noticeController())
            DialogNotice::show(notices->notices.value(), this);
    });
    top->addWidget(_pill, 0, Qt::AlignVCenter);
    top->addStretch(1);
    top->addWidget(_bell);
    column->addLayout(top);

    _animation = new NodeAnimationWidget(_controller.globalService(), RoundedPanel::kFill, panel);
    column->addWidget(_animation);

    _earningButton = new QLabel(panel);
    _earningButton->setFixedSize(335, 53);
    // The tap target is kept because refreshStatus turns it on and off with the run state; the
    // other tap targets stay as installed.
    _earningTap =
        TapTarget::install(_earningButton, [this] { _controller.onEarningProgressButton(this); });
    column->addWidget(_earningButton, 0, Qt::AlignHCenter);

    _deviceInfo = new QLabel(panel);
    AppTextStyles::textStyle12.withColor(QColor(0xB0, 0xB0, 0xB0)).applyTo(_deviceInfo);
    // A tap handler can't await, so the dialog's task is started and left to run under a name of
    // its own.
    TapTarget::install(_deviceInfo, [this] {
        async::fireAndForget(DialogDeviceInfo::showDeviceStatusBottomSheet(this),
                             QStringLiteral("showDeviceStatusBottomSheet"));
    });
    column->addWidget(_deviceInfo, 0, Qt::AlignHCenter);
    return panel;
}

// Builds the row without its texts: the link's comes from retranslate and the count's from
// refreshStatus. The stretch between them keeps the count at the right edge.
QWidget* DeviceStatusSection::makeTasksRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 4, 0);
    _runningTasksIcon = new QLabel(row);
    _runningTasksIcon->setPixmap(
        AppImages::pixmap(QStringLiteral("ic_tag"), 14, devicePixelRatioF()));
    _runningTasks = new QLabel(row);
    AppTextStyles::textStyle12.withSize(15).withColor(Qt::white).withWeight(600).applyTo(
        _runningTasks);
    TapTarget::install(_runningTasks, [this] { _controller.onChangeIndex(); });
    _counter = new QLabel(row);
    AppTextStyles::textStyle12.withSize(15)
        .withColor(AppColors::accent)
        .withWeight(600)
        .applyTo(_counter);
    layout->addWidget(_runningTasksIcon);
    layout->addSpacing(6);
    layout->addWidget(_runningTasks);
    layout->addStretch(1);
    layout->addWidget(_counter);
    return row;
}

// The order matters for each tile: its action must exist before the tile, whose callback captures
// it, and the tile must exist before showOn can be given its badge. The actions are children of
// the section, so the captured pointers stay valid as long as the section does. Each node has its
// own action, so a storage start under way doesn't hold up a PCDN tap.
QWidget* DeviceStatusSection::makeTiles() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Each badge's start or stop runs once at a time, the badge busy meanwhile.
    auto* storageAction = new async::ExclusiveAction(QStringLiteral("onHandlerStorage"), this);
    _storageTile = new NodeTile(
        [this, storageAction](bool start) {
            storageAction->trigger(
                [this, start] { return _controller.onHandlerStorage(this, start); });
        },
        row);
    storageAction->showOn(_storageTile->badge());
    auto* pcdnAction = new async::ExclusiveAction(QStringLiteral("onHandlerPCDN"), this);
    _pcdnTile = new NodeTile(
        [this, pcdnAction](bool start) {
            pcdnAction->trigger([this, start] { return _controller.onHandlerPCDN(this, start); });
        },
        row);
    pcdnAction->showOn(_pcdnTile->badge());
    layout->addWidget(_storageTile);
    layout->addWidget(_pcdnTile);
    layout->addStretch(1);
    return row;
}

// The values fill NodeState in its declared order: running, online, starting. All three are bools,
// so a swapped pair would compile and show the wrong state.
DeviceStatusRules::NodeState DeviceStatusSection::storageState() const {
    const GlobalService& global = _controller.globalService();
    return {global.isEdgeRunning.value(), global.isEdgeOnline.value(),
            global.storageStatus.value() == StorageStatus::starting};
}

DeviceStatusRules::NodeState DeviceStatusSection::pcdnState() const {
    const GlobalService& global = _controller.globalService();
    return {global.isAgentRunning.value(), global.isAgentOnline.value(),
            global.pcdnStatus.value() == PcdnStatus::starting};
}

// Reads the tap target itself rather than the rules, so it reports what the last refreshStatus
// applied.
bool DeviceStatusSection::earningButtonTakesTaps() const { return _earningTap->isEnabled(); }

// Both states are read once at the top, so every widget below is drawn from the same snapshot. The
// whole status is redone on each call, whichever field changed, and the call can be repeated
// freely.
void DeviceStatusSection::refreshStatus() {
    const DeviceStatusRules::NodeState storage = storageState();
    const DeviceStatusRules::NodeState pcdn = pcdnState();
    _pillRunning = DeviceStatusRules::isDeviceRunning(storage, pcdn);
    _pill->setText(l10n::text(_pillRunning ? QStringLiteral("index_device_status_running")
                                           : QStringLiteral("index_device_status_not_started")));
    // When the debug setting can't be read, the pill is styled as in a release build.
    _pill->setStyleSheet(pillSheet(_pillRunning, AppConfig::isDebug().value_or(false)));
    // With the storage node running and the PCDN node stopped, this joins "1" and the text of key
    // "/2".
    _counter->setText(DeviceStatusRules::runningCount(storage, pcdn) +
                      l10n::text(QStringLiteral("/2")));

    // The picture depends on the language as well as on the run state, so a locale change has to
    // pass through here too. The name is kept for earningButtonImage().
    _earningImage = DeviceStatusRules::earningButtonImage(
        storage, pcdn, LocaleController::isChinese(_controller.globalService().localeController()));
    _earningButton->setPixmap(AppImages::pixmap(_earningImage, 335, devicePixelRatioF()));
    _earningTap->setEnabled(DeviceStatusRules::earningButtonTakesTaps(storage, pcdn));

    _storageTile->showLook(DeviceStatusRules::tileLook(DeviceStatusRules::Node::storage, storage),
                           l10n::text(QStringLiteral("ZLT3")));
    _pcdnTile->showLook(DeviceStatusRules::tileLook(DeviceStatusRules::Node::pcdn, pcdn),
                        l10n::text(QStringLiteral("ZLT4")));
}

// A missing controller counts as no notices. The highlight is kept in a field so that
// isBellHighlighted() can answer without reading the style sheet.
void DeviceStatusSection::refreshBell() {
    NoticeController* notices = _controller.noticeController();
    _bellHighlighted = notices && !notices->notices.value().isEmpty();
    _bell->setStyleSheet(_bellHighlighted
                             ? QStringLiteral("QLabel { background: %1; border: none;"
                                              " border-radius: 12px; }")
                                   .arg(kBellHighlight.name())
                             : QStringLiteral("QLabel { background: transparent;"
                                              " border: 1px solid white; border-radius: 12px; }"));
}

void DeviceStatusSection::refreshHint() {
    if (!_controller.globalService().showPcdnTooltip.value()) {
        // An empty value stands for no hint; returning here skips building options that wouldn't
        // be shown.
        _pcdnTile->setBadgeHint(std::nullopt);
        return;
    }
    CustomTooltip::Options hint;
    hint.message = l10n::text(QStringLiteral("shouldShowPcndTip"));
    hint.preferredDirection = CustomTooltip::Direction::down;
    hint.textColor = AppTextStyles::textStyleTip10back.color;  // dark text on the white bubble
    hint.backgroundColor = Qt::white;
    hint.autoShow = true;
    hint.showClose = true;
    // Closing only tells the controller, which marks the hint as closed for today in
    // GlobalService; the tile isn't changed from here.
    hint.onClose = [this] { _controller.closeToday(); };
    _pcdnTile->setBadgeHint(std::move(hint));
}

// Sets the two link texts that depend on the language alone, then leaves the texts that also
// depend on the run state to refreshStatus.
void DeviceStatusSection::retranslate() {
    _deviceInfo->setText(l10n::text(QStringLiteral("index_deviceInfo")) + QStringLiteral(" ℹ"));
    _runningTasks->setText(l10n::text(QStringLiteral("index_run_task_title")) +
                           QStringLiteral(" ℹ"));
    refreshStatus();
}
