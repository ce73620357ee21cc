#pragma once

// A named two-way channel of method calls between the GUI and a native side: the GUI
// calls a method with one argument and waits for its reply; the native side calls the
// GUI's handler the same way. Arguments and replies are QVariants (integers, texts,
// booleans and maps of them).
//
// Native sides register themselves by name at start-up; the GUI side finds them
// there (`MethodChannel::find`), so the model never knows which side it talks to.

#include "common/result.h"

#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>

namespace tray_menu {

class MethodChannel {
public:
    using Handler =
        std::function<Result<QVariant>(const QString& method, const QVariant& argument)>;

    explicit MethodChannel(QString name) : m_name(std::move(name)) {}
    virtual ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const QString& name() const { return m_name; }

    // A call to the native side; its reply, or its error reply as a failure.
    virtual QCoro::Task<Result<QVariant>> invokeMethod(QString method, QVariant argument) = 0;

    // The GUI's handler of the native side's calls; the last one set wins.
    void setMethodCallHandler(Handler handler) { m_handler = std::move(handler); }
    // A call from the native side; a failure when no handler is set.
    Result<QVariant> deliver(const QString& method, const QVariant& argument) const;

    // Registers `channel` under its name (replacing an earlier one) until it goes.
    static void registerChannel(MethodChannel* channel);
    static void unregisterChannel(MethodChannel* channel);
    static MethodChannel* find(const QString& name);

private:
    QString m_name;
    Handler m_handler;
};

}  // namespace tray_menu
