#pragma once

// The stack of notification cards in the window's bottom-right corner: a column
// 400 pixels wide, the oldest card at the bottom and later ones above, as tall as its
// cards need. Each card sits in its tile (NotificationTile), which animates it in,
// follows its size and animates it out.

#include <QWidget>

class QVBoxLayout;

namespace kestrovan {

class NotificationCard;
class NotificationTile;

class NotificationStack : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 400;

    explicit NotificationStack(QWidget* parent = nullptr);

    // Takes the card; it leaves the stack when it asks to close. `animated` false
    // shows it in place at once (the cards already there when the stack is built).
    void add(NotificationCard* card, bool animated = true);
    // The card's tile animates out and then goes with it.
    void remove(NotificationCard* card);
    // Oldest first; a card on its way out is no longer one of them.
    QList<NotificationCard*> cards() const { return m_cards; }
    // The tile of a card shown or on its way out.
    NotificationTile* tileOf(const NotificationCard* card) const;
    // No tile at all, not even one on its way out.
    bool showsNothing() const;

Q_SIGNALS:
    void cardsChanged();

protected:
    // A tile whose height changes (a card's content, a tile on its way out) resizes the
    // stack.
    bool event(QEvent* event) override;

private:
    void fit();

    QVBoxLayout* m_column = nullptr;
    QList<NotificationCard*> m_cards;
};

}  // namespace kestrovan
