#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class LocaleController;
class QHBoxLayout;
class SideMenuItem;
template <class T>
class Observable;

// The window shell's side menu, 200 wide: the four page entries and the language toggle,
// then, at the bottom, a rounded bar with the three community links. It follows the
// selected index it is given and reports taps on page entries through `onChangeIndex`;
// the language entry switches the language and selects no page.
class SideMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;
    static constexpr int kLanguageEntry = 4;

    // The built-in community links; the chat link is replaced by the server's when it has one.
    static inline const QString kBuiltInChatUrl = QStringLiteral("https://discord.gg/zeltonetwork");
    static inline const QString kSocialUrl = QStringLiteral("https://x.com/ZeltoNetwork");
    static inline const QString kChannelUrl = QStringLiteral("https://t.me/zeltonetwork");

    enum class Link { chat, social, channel };

    SideMenu(Observable<int>& selectedIndex, std::function<void(int)> onChangeIndex,
             LocaleController* locale, QWidget* parent = nullptr);

    SideMenuItem* entry(int index) const { return _entries.value(index); }
    QWidget* linkButton(Link link) const;
    // The chat link kept now: empty until the server answered.
    QString chatUrl() const { return _chatUrl; }

private:
    void onTap(int index);
    void openLink(Link link) const;
    void retranslate();
    void followSelection();
    QWidget* makeLinkBar();

    Observable<int>& _selectedIndex;
    std::function<void(int)> _onChangeIndex;
    LocaleController* _locale;
    QList<SideMenuItem*> _entries;
    QList<QWidget*> _links;
    QString _chatUrl;
};
