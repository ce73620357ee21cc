#pragma once

// The card of a launch in the notification stack, rebuilt on every change of its
// launch: "Launching <name>" with the latest status line (and "Cancel" while an image
// downloads) and a click anywhere showing the instance's page; then "<name> is up and
// running" with "Go to instance", closing itself after 5 seconds; or the error.

#include <QWidget>

class QFrame;
class QPushButton;

namespace kestrovan {

class LaunchingNotification;
class LaunchOperation;
class NotificationCard;
class NotificationText;

// The card's content; its card shows the kind (icon, bar, close button).
class LaunchCardContent : public QWidget {
    Q_OBJECT

public:
    explicit LaunchCardContent(LaunchOperation& operation, QWidget* parent = nullptr);
    void attach(NotificationCard& card);

    QString text() const;
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* goToInstanceButton() const { return m_goToInstance; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    LaunchOperation* m_operation;
    NotificationCard* m_card = nullptr;
    NotificationText* m_text = nullptr;
    QFrame* m_divider = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_goToInstance = nullptr;
    bool m_succeededShown = false;
};

// Nothing when the launch is already gone.
NotificationCard* launchCard(const LaunchingNotification& entry);

}  // namespace kestrovan
