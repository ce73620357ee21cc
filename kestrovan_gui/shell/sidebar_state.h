#pragma once

// Navigation state of the one window: the page key, the sidebar's expanded and pinned
// flags and the instance pages visited so far. Page keys: "catalogue" (the start page),
// "vms", "help", "settings" and "vm-" followed by an instance name.

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrovan {

inline const QString kCatalogueKey = QStringLiteral("catalogue");
inline const QString kInstancesKey = QStringLiteral("vms");
inline const QString kHelpKey = QStringLiteral("help");
inline const QString kSettingsKey = QStringLiteral("settings");
inline const QString kInstanceKeyPrefix = QStringLiteral("vm-");

// The instance name of a "vm-" key, else nothing.
std::optional<QString> sidebarVmName(const QString& key);
inline QString instanceKey(const QString& name) { return kInstanceKeyPrefix + name; }

class SidebarState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const QString& key() const { return m_key; }
    // Any text is accepted; an instance key is marked visited first.
    void setKey(const QString& key);
    bool visited(const QString& key) const { return m_visited.contains(key); }

    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    bool pinned() const { return m_pinned; }
    void setPinned(bool pinned);

    // A new instance name set: the page of an instance that left it falls back to the
    // catalogue; other keys stay.
    void namesChanged(const QStringList& names);

Q_SIGNALS:
    void keyChanged(const QString& key);
    void expandedChanged(bool expanded);
    void pinnedChanged(bool pinned);

private:
    QString m_key = kCatalogueKey;
    QSet<QString> m_visited;
    bool m_expanded = false;
    bool m_pinned = false;
};

}  // namespace kestrovan
