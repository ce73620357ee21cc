/*
 * Lays out the entries and the link bar, and turns taps into a page change, a language switch or
 * an opened link. A tap on a page entry does not highlight it: the tap goes out through the
 * callback, and the highlight moves when the observed index changes. Labels and the language icon
 * are set again on each locale change. The chat link is fetched in the background once the menu is
 * built, and until it arrives the chat icon does nothing.
 */
#include "page/index/side_menu.h"

#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "page/index/side_menu_item.h"
#include "services/api_service.h"
#include "utils/async.h"
#include "utils/observable.h"
#include "widgets/app_helper.h"
#include "widgets/app_images.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// A translation key and two picture names. The position in kPageEntries is the index that the
// entry reports and is highlighted for, so reordering the table changes which page an entry opens.
struct EntrySpec {
    const char* labelKey;
    const char* selectedIcon;
    const char* icon;
};

// Entries 0 to 3 select their page; the language entry's icon follows the locale.
constexpr EntrySpec kPageEntries[] = {
    {"tab_home", "tab_home_on", "tab_home_off"},
    {"tag_task", "tab_task_on", "tab_task_off"},
    {"tab_bind", "tab_bind_on", "tab_bind_off"},
    {"tab_setting", "tab_setting_on", "tab_setting_off"},
};

// A community link's icon in the link bar.
class LinkIcon : public QLabel {
public:
    LinkIcon(const QString& picture, std::function<void()> onTap, QWidget* parent)
        : QLabel(parent), _onTap(std::move(onTap)) {
        setPixmap(AppImages::pixmap(picture, SideMenuItem::kIconWidth, devicePixelRatioF()));
        setFixedSize(36, 36);
        setAlignment(Qt::AlignCenter);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The widget that took the press also gets the release, even outside its bounds. Checking
        // the position lets the user cancel by dragging off the icon.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

// The rounded bar under the entries.
class LinkBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1E, 0x1E, 0x1E));
        // Half the height as radius makes both ends half circles: 22 for the bar's height of 44.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// Fetches the server's chat link; the built-in one when it has none or the call fails.
QCoro::Task<> fetchChatUrl(QPointer<SideMenu> menu, std::function<void(QString)> keep) {
    auto asking = ApiService::discord();
    const Result<std::optional<urlConfig>> answer = co_await std::move(asking);
    // The menu can be destroyed while the request runs. The keep callback writes into the menu, so
    // it must not be called after that.
    if (!menu) co_return;
    // Three cases fall back to the built-in link: a failed call, an answer without a
    // configuration, and a configuration whose url is empty.
    const bool usable = answer && answer->has_value() && !(*answer)->url.isEmpty();
    keep(usable ? (*answer)->url : SideMenu::kBuiltInChatUrl);
}

}  // namespace

SideMenu::SideMenu(Observable<int>& selectedIndex, std::function<void(int)> onChangeIndex,
                   LocaleController* locale, QWidget* parent)
    : QWidget(parent),
      _selectedIndex(selectedIndex),
      _onChangeIndex(std::move(onChangeIndex)),
      _locale(locale) {
    setObjectName(QStringLiteral("SideMenu"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 20);
    column->setSpacing(0);
    // Creates entries 0 to 4 in order, so that a position in _entries equals the index given to
    // onTap(). The last one, kLanguageEntry, is the only action entry.
    for (int i = 0; i <= kLanguageEntry; ++i) {
        auto* item = new SideMenuItem(
            i == kLanguageEntry ? SideMenuItem::Kind::action : SideMenuItem::Kind::page, this);
        // The loop variable is captured by value, so each entry keeps its own index.
        connect(item, &SideMenuItem::tapped, this, [this, i] { onTap(i); });
        column->addWidget(item, 0, Qt::AlignHCenter);
        _entries.append(item);
    }
    column->addStretch(1);
    column->addWidget(makeLinkBar(), 0, Qt::AlignHCenter);

    connect(&_selectedIndex, &ObservableBase::changed, this, &SideMenu::followSelection);
    connect(&Translation::instance(), &Translation::localeChanged, this, &SideMenu::retranslate);
    // Both calls need the entries created above. They give the menu its first texts and highlight,
    // since the signals connected here report only later changes.
    retranslate();
    followSelection();

    // Capturing this is sound because fetchChatUrl() holds the menu in a QPointer and checks it
    // before it calls the callback.
    async::fireAndForget(fetchChatUrl(this, [this](QString url) { _chatUrl = std::move(url); }),
                         QStringLiteral("getDiscordURL"));
}

QWidget* SideMenu::makeLinkBar() {
    auto* bar = new LinkBar(this);
    bar->setFixedSize(SideMenuItem::kWidth, 44);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 4, 12, 4);
    // Must follow the order of the Link enum, because linkButton() uses the enum value as a
    // position in _links: Link::channel is 2 and finds the third icon.
    const std::pair<Link, const char*> links[] = {{Link::chat, "tab_bottom_discord"},
                                                  {Link::social, "tab_bottom_twitter"},
                                                  {Link::channel, "tab_bottom_tg"}};
    for (const auto& [link, picture] : links) {
        auto* icon = new LinkIcon(
            QString::fromLatin1(picture), [this, l = link] { openLink(l); }, bar);
        row->addWidget(icon, 1, Qt::AlignCenter);
        _links.append(icon);
    }
    return bar;
}

// value() gives null for a position outside the list, where operator[] would assert.
QWidget* SideMenu::linkButton(Link link) const { return _links.value(static_cast<int>(link)); }

void SideMenu::openLink(Link link) const {
    switch (link) {
        case Link::chat:
            // Before the server answered there is no link to open.
            if (!_chatUrl.isEmpty()) AppHelper::openUrl(_chatUrl);
            return;
        case Link::social:
            AppHelper::openUrl(kSocialUrl);
            return;
        case Link::channel:
            AppHelper::openUrl(kChannelUrl);
            return;
    }
}

void SideMenu::onTap(int index) {
    if (index == kLanguageEntry) {
        // Without a locale controller a tap on the language entry does nothing.
        if (_locale) _locale->langEntryClick();
        return;
    }
    if (_onChangeIndex) _onChangeIndex(index);
}

void SideMenu::followSelection() {
    // With index 2 only the third entry is selected. An index that belongs to no page, such as -1
    // or 4, leaves every entry unselected. Entries whose state stays the same ignore the call, so
    // only those that change start a fade.
    for (int i = 0; i < _entries.size(); ++i)
        _entries[i]->setSelected(i != kLanguageEntry && i == _selectedIndex.value());
}

void SideMenu::retranslate() {
    int i = 0;
    // Fills entries 0 to 3 in table order. The language entry comes after them and is set
    // separately below.
    for (const EntrySpec& spec : kPageEntries) {
        _entries[i++]->setContent(l10n::text(QString::fromLatin1(spec.labelKey)),
                                  QString::fromLatin1(spec.selectedIcon),
                                  QString::fromLatin1(spec.icon));
    }
    const bool chinese = LocaleController::isChinese(_locale);
    const QString language =
        chinese ? QStringLiteral("tab_language_zh") : QStringLiteral("tab_language_en");
    // The same picture serves both states, as this entry is never selected.
    _entries[kLanguageEntry]->setContent(l10n::text(QStringLiteral("tag_language")), language,
                                         language);
}
