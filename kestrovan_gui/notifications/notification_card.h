#pragma once

// One card of the notification stack: a bar at the left edge filled from the bottom,
// an icon, the text and, when closable, a close button. A timed card empties its bar
// over its duration and then closes itself; the pointer on it holds it full.

#include "common/result.h"

#include <QFrame>

#include <chrono>
#include <memory>

#include <QCoro/QCoroTask>

class ClockTimer;
class QToolButton;

namespace kestrovan {

class NotificationText;

enum class CardIcon { Progress, Success, Error, Logo };

class NotificationCard : public QFrame {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kSuccessDuration{5000};

    NotificationCard(QWidget* content, CardIcon icon, QColor barColour, bool closable,
                     QWidget* parent = nullptr);
    ~NotificationCard() override;

    // A card with a text in the given form.
    static NotificationCard* plain(const QString& text, CardIcon icon, QColor barColour,
                                   bool closable);
    static NotificationCard* error(const QString& text);
    static NotificationCard* success(const QString& text);
    // Shows the loading text with a spinner until `operation` ends, then its text as a
    // success or an error card.
    static NotificationCard* operation(const QString& loadingText,
                                       QCoro::Task<Result<QString>> operation);

    QString text() const;
    CardIcon icon() const { return m_icon; }
    bool closable() const;
    qreal barFullness() const { return m_fullness; }

    // Empties the bar over `duration`, then closes.
    void startTimeout(std::chrono::milliseconds duration);
    // The icon, bar colour and close button of a kind, for a card whose own content
    // changes as what it follows goes on (a launch).
    void showAs(CardIcon icon, bool closable);

Q_SIGNALS:
    void closeRequested();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void become(const QString& text, CardIcon icon, QColor barColour, bool closable);
    void restartTimeout();
    QCoro::Task<> follow(QCoro::Task<Result<QString>> operation);

    NotificationText* m_text = nullptr;
    QWidget* m_iconView = nullptr;
    QToolButton* m_close = nullptr;
    CardIcon m_icon;
    QColor m_barColour;
    qreal m_fullness = 1;
    std::chrono::milliseconds m_duration{0};
    bool m_pointerOver = false;
    qint64 m_timeoutStart = 0;
    std::unique_ptr<ClockTimer> m_tick;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kestrovan
