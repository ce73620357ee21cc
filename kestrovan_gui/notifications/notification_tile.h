#pragma once

// The frame of one card in the stack. A new tile's card slides in from the right,
// one full width beside its place; when the card's content changes size the tile's
// height follows over 250 ms, the card anchored at the top; a tile that leaves
// shrinks towards its top while it fades out, and then deletes itself.

#include <QPointer>
#include <QWidget>

#include <chrono>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace kestrovan {

class NotificationCard;

class NotificationTile : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kResizeDuration{250};
    // The list's insert and remove animations.
    static constexpr std::chrono::milliseconds kSlideDuration{300};
    static constexpr std::chrono::milliseconds kExitDuration{300};
    // Room around the card for its shadow; the gap between two cards is twice the
    // vertical one.
    static constexpr int kSideRoom = 12;
    static constexpr int kVerticalRoom = 5;

    // Takes the card. `slideIn` false shows it in place at once.
    NotificationTile(NotificationCard* card, int width, bool slideIn, QWidget* parent = nullptr);

    NotificationCard* card() const { return m_card; }
    bool leaving() const { return m_leaving; }
    // The card's own height at the tile's width, at least a card's minimum.
    int contentHeight() const;
    // Starts the exit; the tile deletes itself when it is over.
    void leave();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void contentResized();
    void placeCard();
    void setShownHeight(int height);

    NotificationCard* m_card = nullptr;
    int m_shownHeight = 0;
    int m_targetHeight = 0;
    int m_slide = 0;
    qreal m_exit = 1;
    bool m_leaving = false;
    QVariantAnimation* m_resize = nullptr;
    QVariantAnimation* m_slideIn = nullptr;
    QVariantAnimation* m_exitAnimation = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
};

}  // namespace kestrovan
