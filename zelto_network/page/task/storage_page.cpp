/*
 * Assembles the storage card and keeps its picture, switch and text in step with the service
 * behind the controller. Clicks go out to the controller, and the running flag comes back through
 * `refresh`, so a click never changes the switch picture by itself. The constructor makes its
 * connections first and then calls `refresh` and `retranslate` once, because the picture and the
 * description are empty until those calls.
 */
#include "page/task/storage_page.h"

#include "common/exclusive_action.h"
#include "l10n/translation.h"
#include "page/task/storage_controller.h"
#include "page/task/task_card_parts.h"
#include "services/global_service.h"
#include "styles/app_text_styles.h"
#include "utils/async.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
const QColor kStorageUnit{0xBD, 0xD5, 0x23};
}

StoragePage::StoragePage(QWidget* parent)
    : QWidget(parent),
      _controller(StorageController::findOrRegister()),
      _settings(new GlyphButton(QStringLiteral("⚙"))),
      _info(new GlyphButton(QStringLiteral("ℹ"))),
      _revenue(new GlyphButton(QStringLiteral("💰"))),
      _image(new NodeImage),
      _description(new QLabel),
      _switch(new NodeSwitch),
      _starting(new async::ExclusiveAction(QStringLiteral("StoragePage switch"), this)) {
    // The widgets made above have no parent yet. Adding them to the card's layouts gives them one,
    // and with it an owner.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new TaskCard;
    outer->addWidget(card);
    QVBoxLayout* column = card->content();

    addHeaderRow(column, _settings, _info, _revenue);
    column->addSpacing(38);
    column->addWidget(_image);
    column->addSpacing(28);
    _description->setWordWrap(true);
    _description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    AppTextStyles::textStyle12white.applyTo(_description);
    column->addWidget(_description);
    column->addSpacing(39);
    // Takes the height left over in the fixed-size card, which keeps the switch row at the bottom
    // whatever the length of the description.
    column->addStretch();
    addSwitchRow(column, new UnitPill(QStringLiteral("ZLT3"), kStorageUnit), _switch);

    connect(_settings, &QAbstractButton::clicked, &_controller, &StorageController::onSaveSetting);
    connect(_info, &QAbstractButton::clicked, &_controller, &StorageController::onViewOpen);
    connect(_revenue, &QAbstractButton::clicked, this, [this] {
        async::fireAndForget(_controller.onOpenNodeRevenue(this),
                             QStringLiteral("StorageController.onOpenNodeRevenue"));
    });
    connect(_switch, &QAbstractButton::clicked, this, &StoragePage::onSwitch);
    _starting->showOn(_switch);

    GlobalService& global = _controller.globalService;
    // A change of the online flag alone repaints nothing: `setImage` and `setOn` return early when
    // given the value they already hold.
    connect(&global.isEdgeRunning, &ObservableBase::changed, this, &StoragePage::refresh);
    connect(&global.isEdgeOnline, &ObservableBase::changed, this, &StoragePage::refresh);
    connect(&Translation::instance(), &Translation::localeChanged, this, &StoragePage::retranslate);
    refresh();
    retranslate();
}

void StoragePage::refresh() {
    // Whether the node is online shows nowhere on this card: only running counts.
    const bool running = _controller.globalService.isEdgeRunning();
    _image->setImage(running ? QStringLiteral("ic_task_zss_on")
                             : QStringLiteral("ic_task_zss_off"));
    _switch->setOn(running);
}

void StoragePage::retranslate() {
    _description->setText(l10n::text(QStringLiteral("storage_des")));
}

// The flag read at the click decides, not the picture shown. A start goes through `_starting`,
// while a stop calls the controller directly.
void StoragePage::onSwitch() {
    if (_controller.globalService.isEdgeRunning()) {
        _controller.onStopProgressButton(this);
    } else {
        _starting->trigger([this] { return _controller.onStartProgressButton(this); });
    }
}
