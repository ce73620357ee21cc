#pragma once

// An instance's addresses: the first one (or "-"), and when there are more, a small
// menu button with a down arrow and a badge of how many more there are. Its menu has
// the inert heading "Other IP addresses" and one entry per further address; choosing
// an entry only closes the menu. The painting and the menu are shared with the table.

#include <QStringList>
#include <QWidget>

class QMenu;
class QToolButton;

namespace kestrovan {

class IpAddresses : public QWidget {
    Q_OBJECT

public:
    static constexpr int kButtonWidth = 30;

    explicit IpAddresses(QWidget* parent = nullptr);

    void setAddresses(const QStringList& addresses);
    const QStringList& addresses() const { return m_addresses; }
    // The menu button; none while there is no further address.
    QToolButton* menuButton() const { return m_button; }

    static QString firstText(const QStringList& addresses);
    // The menu of the addresses after the first.
    static QMenu* buildMenu(const QStringList& addresses, QWidget* parent);
    // Where the menu button lies in `rect`; empty without further addresses.
    static QRect menuButtonRect(const QRect& rect, const QStringList& addresses, const QFont& font);
    // The first address in `rect`, and the button at its end when there are more;
    // gives the button's rectangle (empty without one).
    static QRect paint(QPainter& painter, const QRect& rect, const QStringList& addresses,
                       const QFont& font);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList m_addresses;
    QToolButton* m_button = nullptr;
};

}  // namespace kestrovan
