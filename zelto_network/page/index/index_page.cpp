/*
 * Builds the shell's row of side menu and page stack, and keeps the stack in step with the
 * selected index. A tap in the menu goes to the controller, the observable index reports the
 * change, and the page stack reacts to that signal rather than to the tap. Pages are created on
 * demand and stay in the stack, so returning to one shows the same widget again.
 */
#include "page/index/index_page.h"

#include "config/app_config.h"
#include "page/bind/bind_page.h"
#include "page/home/home_page.h"
#include "page/index/index_controller.h"
#include "page/index/side_menu.h"
#include "page/setting/setting_controller.h"
#include "page/setting/setting_page.h"
#include "page/task/task_page.h"
#include "services/global_service.h"
#include "styles/app_text_styles.h"
#include "utils/registry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>

IndexController& IndexPage::registeredController() {
    Registry& registry = Registry::instance();
    if (auto* existing = registry.find<IndexController>()) return *existing;
    // Registered before onInit() runs, so that a lookup made during it would already find this
    // instance. Since a found controller is returned above, onInit() runs once per registration.
    auto& controller =
        registry.put(std::make_unique<IndexController>(registry.get<GlobalService>()));
    controller.onInit();
    return controller;
}

IndexPage::IndexPage(QWidget* parent)
    : QWidget(parent),
      _controller(registeredController()),
      _pages(new QStackedWidget(this)),
      _buildKind(new QLabel(this)) {
    setObjectName(QStringLiteral("IndexPage"));
    setAutoFillBackground(false);
    IndexPageState& state = _controller.state();
    _sideMenu = new SideMenu(
        state.index, [this](int index) { _controller.onChangeIndex(index); },
        Registry::instance().get<GlobalService>().localeController(), this);

    _buildKind->setAlignment(Qt::AlignCenter);
    AppTextStyles::textStyle15.withColor(Qt::white).applyTo(_buildKind);
    // An unset debug flag counts as release.
    _buildKind->setText(AppConfig::isDebug().value_or(false) ? QStringLiteral("debug")
                                                             : QStringLiteral("release"));
    _pages->addWidget(_buildKind);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_sideMenu);
    row->addWidget(_pages, 1);

    // The signal covers later changes only, so the index already held is shown by the direct call
    // below.
    connect(&state.index, &ObservableBase::changed, this, &IndexPage::showSelected);
    showSelected();
}

namespace {
// Both ends belong to the range: kSetting passes and kSetting + 1 does not, which matches the
// kSetting + 1 slots of _built. Check an index here before using it as a subscript.
bool isPageIndex(int index) {
    return index >= IndexPageState::kHome && index <= IndexPageState::kSetting;
}
}  // namespace

QWidget* IndexPage::page(int index) const {
    return isPageIndex(index) ? _built[static_cast<std::size_t>(index)] : nullptr;
}

QWidget* IndexPage::currentPage() const { return _pages->currentWidget(); }

QWidget* IndexPage::build(int index) {
    switch (index) {
        case IndexPageState::kHome:
            return new HomePage(_pages);
        case IndexPageState::kTask: {
            auto* task = new TaskPage(_pages);
            // The task cards' settings buttons open the settings page on their node's tab.
            connect(task, &TaskPage::settingsRequested, this, [this](int tab) {
                // The tab is set before the page switch, so the choice of node is already made
                // when the settings page comes up.
                SettingController::find().onChangeIndex(tab);
                _controller.onChangeIndex(IndexPageState::kSetting);
            });
            return task;
        }
        case IndexPageState::kBind:
            return new BindPage(_pages);
        // Only kSetting is left here, because showSelected() lets no index outside the page range
        // through.
        default:
            return new SettingPage(SettingPage::productTabs(), _pages);
    }
}

void IndexPage::showSelected() {
    const int index = _controller.state().index.value();
    if (!isPageIndex(index)) {
        _pages->setCurrentWidget(_buildKind);
        return;
    }
    // A reference to the slot, so that the page built below is remembered and the next selection
    // reuses it.
    QWidget*& page = _built[static_cast<std::size_t>(index)];
    if (!page) {
        page = build(index);
        _pages->addWidget(page);
    }
    _pages->setCurrentWidget(page);
}
