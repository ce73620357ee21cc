#pragma once

// What closing the window does to running instances. Without a daemon or without a
// running instance the window closes at once; otherwise the "onAppClose" preference
// decides: "nothing" closes, "stop" stops every instance and closes after the daemon
// answered, anything else asks (the before-quit dialog, whose answer can be stored).

#include "common/exclusive_action.h"
#include "shell/before_quit_dialog.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>

namespace kestrovan {

class ProviderContainer;

class ClosePolicy : public QObject {
    Q_OBJECT

public:
    // `destroyWindow` ends the application; `dialogParent` hosts the quit dialog.
    ClosePolicy(ProviderContainer& providers, QWidget* dialogParent,
                std::function<void()> destroyWindow, QObject* parent = nullptr);

    // The window's close request.
    void onWindowClose();
    // Stops every instance (an empty name list) under an operation card; the window
    // closes only after the daemon answered, and stays open after a failure.
    void stopAllInstances();

    BeforeQuitDialog* dialog() const { return m_dialog; }

private:
    // Stores the dialog's answer; false when a choice to remember could not be written.
    bool store(const QString& choice, bool remember);
    QCoro::Task<> stopThenClose();

    ProviderContainer& m_providers;
    QWidget* m_dialogParent;
    std::function<void()> m_destroyWindow;
    QPointer<BeforeQuitDialog> m_dialog;
    async::ExclusiveAction m_stopping{QStringLiteral("stopping all instances")};
};

}  // namespace kestrovan
