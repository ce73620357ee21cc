#pragma once

// One user action that runs once at a time. The control that starts it (a button, a menu
// entry, a key) calls `trigger`; while the flow it started runs, `running()` is true, the
// controls shown with `showOn` are disabled, and a second trigger does nothing. The action
// lives in the view, dialog or service that owns the control; when that goes while the flow
// still runs, the flow's end changes nothing of it.
//
//     m_install.showOn(button);
//     connect(button, &QPushButton::clicked, this, [this] {
//         m_install.trigger([this] { return installApp(); });
//     });

#include <QObject>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <exception>
#include <utility>

namespace async {

class ExclusiveAction : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExclusiveAction)
public:
    // `what` names the action in the note of a flow that failed.
    explicit ExclusiveAction(QString what, QObject* parent = nullptr);
    ~ExclusiveAction() override;

    bool running() const { return m_running; }

    // Starts the flow that `start()` returns (a `QCoro::Task`), unless one is still running:
    // then nothing is started and the answer is false. A flow that ends at once ends the
    // busy state at once.
    template <class Start>
    bool trigger(Start&& start) {
        if (m_running) return false;
        setRunning(true);
        try {
            follow(toPlainTask(std::forward<Start>(start)()));
        } catch (...) {
            failed(std::current_exception());
            setRunning(false);
        }
        return true;
    }

    // `control` shows the busy state: disabled, with the dynamic property "busy" true, while
    // the action runs; afterwards it has the enabled state it had before.
    template <class Control>
    void showOn(Control* control) {
        connect(this, &ExclusiveAction::runningChanged, control, [control](bool busy) {
            if (busy) control->setProperty(kEnabledBefore, control->isEnabled());
            const QVariant before = control->property(kEnabledBefore);
            control->setEnabled(!busy && (!before.isValid() || before.toBool()));
            control->setProperty("busy", busy);
        });
        if (m_running) {
            control->setProperty(kEnabledBefore, control->isEnabled());
            control->setEnabled(false);
            control->setProperty("busy", true);
        }
    }

signals:
    void runningChanged(bool running);

private:
    static constexpr const char* kEnabledBefore = "enabledBeforeBusy";

    template <class T>
    static QCoro::Task<> toPlainTask(QCoro::Task<T> task) {
        co_await std::move(task);
    }
    static QCoro::Task<> toPlainTask(QCoro::Task<> task) { return task; }

    void follow(QCoro::Task<> flow);
    void failed(const std::exception_ptr& error) const;
    void setRunning(bool running);

    QString m_what;
    bool m_running = false;
};

}  // namespace async
