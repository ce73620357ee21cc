/*
 * Plays the platform's tray in memory. A call is recorded first, then waits while replies are
 * held, and then either fails, if its method was chosen to, or is applied to the tree. The tree is
 * a map of nodes by handle, with the order of items kept apart in lists of handles: one for the
 * top level and one in each node. Tests read back the calls or the tree, and send clicks through
 * the handler the model has set.
 */
#pragma once

// A native side of the "tray_menu" channel for tests: it records every call in order,
// keeps the menu tree the calls describe (handles from 101 up), can hold its replies
// until released and fail a method, and reports clicks as the real one does.

#include "method_channel.h"
#include "tray_menu_channel.h"

#include <QCoro/QCoroSignal>

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <map>
#include <vector>

namespace tray_menu::test {

struct RecordedCall {
    QString method;
    QVariant argument;
};

// The children are handles into `nodes` in display order, not nested nodes, so an item at any
// depth is found with one lookup.
struct TrayNode {
    int handle = 0;
    QString type;
    QString label;
    bool enabled = true;
    std::vector<int> children;
};

class RecordingTray : public QObject, public MethodChannel {
    Q_OBJECT

public:
    RecordingTray() : MethodChannel(kChannelName) {}

    QCoro::Task<Result<QVariant>> invokeMethod(QString method, QVariant argument) override {
        // Recorded before the wait and the failure check, so held and failed calls are in the list
        // too.
        calls.push_back({method, argument});
        while (m_holding) co_await qCoro(this, &RecordingTray::released);
        if (method == m_failing) co_return fail(QStringLiteral("native side failed ") + method);
        co_return apply(method, argument);
    }

    void hold() { m_holding = true; }
    void release() {
        // The flag has to drop before the signal goes out, because a resumed call tests it again
        // and would otherwise go back to waiting.
        m_holding = false;
        Q_EMIT released();
    }
    // One method at a time: it keeps failing until another name replaces it.
    void failMethod(const QString& method) { m_failing = method; }

    // The native side's click report.
    Result<QVariant> click(int handle) { return deliver(kItemCallback, handle); }

    // The calls of one method, in order.
    std::vector<RecordedCall> callsOf(const QString& method) const {
        std::vector<RecordedCall> result;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(result),
                     [&](const RecordedCall& call) { return call.method == method; });
        return result;
    }
    QStringList methods() const {
        QStringList result;
        for (const RecordedCall& call : calls) result.append(call.method);
        return result;
    }

    // The labels of a menu (0: the top level) in display order; a separator shows as "-".
    QStringList labels(int parent = 0) const {
        QStringList result;
        for (int handle : children(parent)) {
            const TrayNode& node = nodes.at(handle);
            result.append(node.type == QLatin1String("_MenuItemSeparator") ? QStringLiteral("-")
                                                                           : node.label);
        }
        return result;
    }
    // The handle of the first item of `parent` with that label.
    int handleOf(const QString& label, int parent = 0) const {
        for (int handle : children(parent))
            if (nodes.at(handle).label == label) return handle;
        // 0 can't be mistaken for an item, since handles start at 101.
        return 0;
    }
    // Throws std::out_of_range for a handle that isn't in the tree, as a removed item's is.
    const TrayNode& node(int handle) const { return nodes.at(handle); }

    std::vector<RecordedCall> calls;
    std::map<int, TrayNode> nodes;
    QString iconPath;

Q_SIGNALS:
    void released();

private:
    std::vector<int> children(int parent) const {
        return parent == 0 ? m_top : nodes.at(parent).children;
    }

    Result<QVariant> apply(const QString& method, const QVariant& argument) {
        if (method == QLatin1String("showTrayIcon")) iconPath = argument.toString();
        if (method == QLatin1String("addMenuItem")) {
            const QVariantMap map = argument.toMap();
            // A missing `enabled` counts as true, and a separator, which is sent with its type
            // alone, gets an empty label.
            TrayNode node{m_next++,
                          map.value(QStringLiteral("type")).toString(),
                          map.value(QStringLiteral("label")).toString(),
                          map.value(QStringLiteral("enabled"), true).toBool(),
                          {}};
            std::vector<int>& siblings =
                map.contains(QStringLiteral("submenu"))
                    ? nodes.at(map.value(QStringLiteral("submenu")).toInt()).children
                    : m_top;
            // Without a `before` the search is for -1, which is no handle, so it ends at the end
            // of the list and the item is appended. With siblings 101 and 102 and a `before` of
            // 102, item 103 goes between them.
            const auto before = std::find(siblings.begin(), siblings.end(),
                                          map.value(QStringLiteral("before"), -1).toInt());
            siblings.insert(before, node.handle);
            nodes[node.handle] = node;
            return QVariant(node.handle);
        }
        if (method == QLatin1String("removeMenuItem")) {
            const int handle = argument.toInt();
            // A node doesn't know its parent, so the handle is taken out of the top level and of
            // every child list. An unknown handle changes nothing and still gets a success reply.
            std::erase(m_top, handle);
            for (auto& entry : nodes) std::erase(entry.second.children, handle);
            nodes.erase(handle);
        }
        const QVariantMap map = argument.toMap();
        const auto found = nodes.find(map.value(QStringLiteral("handle")).toInt());
        if (method == QLatin1String("setMenuItemEnabled") && found != nodes.end())
            found->second.enabled = map.value(QStringLiteral("enabled")).toBool();
        if (method == QLatin1String("setMenuItemLabel") && found != nodes.end())
            found->second.label = map.value(QStringLiteral("label")).toString();
        // Methods that don't touch the tree, such as `init`, end here with an empty success reply
        // as well.
        return QVariant();
    }

    std::vector<int> m_top;
    int m_next = 101;
    bool m_holding = false;
    QString m_failing;
};

}  // namespace tray_menu::test
