#pragma once

// The stack of notification cards in the window's bottom-right corner: a column
// 400 pixels wide, the oldest card at the bottom and later ones above, as tall as its
// cards need.

#include <QWidget>

class QVBoxLayout;

namespace kestrovan {

class NotificationCard;

class NotificationStack : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 400;

    explicit NotificationStack(QWidget* parent = nullptr);

    // Takes the card; it leaves the stack when it asks to close.
    void add(NotificationCard* card);
    void remove(NotificationCard* card);
    // Oldest first.
    QList<NotificationCard*> cards() const { return m_cards; }

Q_SIGNALS:
    void cardsChanged();

protected:
    // A card whose content changed size (a launch's next line) resizes the stack.
    bool event(QEvent* event) override;

private:
    QVBoxLayout* m_column = nullptr;
    QList<NotificationCard*> m_cards;
};

}  // namespace kestrovan
