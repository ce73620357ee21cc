/*
 * Shows the selected settings page beside the side menu. A tap only sets the controller's index;
 * the change signal then marks the entry and swaps the page, so a tab opened from another screen
 * takes the same path. A language change rebuilds both menu and page, because their texts are
 * looked up while they are built.
 */
#include "page/setting/setting_page.h"

#include "l10n/translation.h"
#include "page/setting/bug_page.h"
#include "page/setting/logs_page.h"
#include "page/setting/set_pcdn_page.h"
#include "page/setting/set_storage_page.h"
#include "page/setting/setting_about.h"
#include "page/setting/setting_controller.h"
#include "page/setting/setting_side_menu.h"

#include <QHBoxLayout>

// The pages are made without a parent; the layout adopts each one in showTab.
SettingPage::TabFactories SettingPage::productTabs() {
    return {
        {0, [] { return static_cast<QWidget*>(new SetStoragePage); }},
        {1, [] { return static_cast<QWidget*>(new SetPcdnPage); }},
        {2, [] { return static_cast<QWidget*>(new LogsPage); }},
        {3, [] { return static_cast<QWidget*>(new BugPage); }},
        {4, [] { return static_cast<QWidget*>(new SettingAbout); }},
    };
}

SettingPage::SettingPage(TabFactories tabs, QWidget* parent)
    : QWidget(parent),
      _tabs(std::move(tabs)),
      _controller(SettingController::find()),
      _row(new QHBoxLayout(this)) {
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(20);
    _row->setAlignment(Qt::AlignTop);
    rebuildMenu();
    showTab(_controller.index());
    connect(&_controller.index, &ObservableBase::changed, this, [this] {
        _menu->setSelectedIndex(_controller.index());
        showTab(_controller.index());
    });
    connect(&Translation::instance(), &Translation::localeChanged, this, [this] {
        rebuildMenu();
        showTab(_controller.index());
    });
}

void SettingPage::rebuildMenu() {
    // The new menu starts from the controller's index, so the selection survives a rebuild.
    auto* menu = new SettingSideMenu(_controller.index(),
                                     [this](int index) { _controller.onChangeIndex(index); });
    if (_menu) {
        // The layout hands back the old widget's item, which is ours to delete.
        delete _row->replaceWidget(_menu, menu);
        delete _menu;
    } else {
        _row->insertWidget(0, menu, 0, Qt::AlignTop);
    }
    _menu = menu;
}

void SettingPage::showTab(int index) {
    const auto found = _tabs.find(index);
    // An index without an entry and an entry with an empty function both give a blank pane.
    QWidget* page = found != _tabs.end() && found->second ? found->second() : new QWidget;
    page->setObjectName(QStringLiteral("settingTab%1").arg(index));
    if (_content) {
        delete _row->replaceWidget(_content, page);
        // replaceWidget takes the old page out of the layout but leaves it alive. Deleting it
        // here, after the new one is built, means that both exist for a moment.
        delete _content;
    } else {
        _row->addWidget(page, 1);
    }
    _content = page;
}
