/*
 * Shows the first address of a list and offers the others in a popup menu. The static functions
 * compute the layout, paint and build the menu without needing an instance, and the widget's own
 * events call them with its stored addresses. The visible arrow and badge are painted; the real
 * tool button is a transparent click target laid over them, so both must take their place from
 * buttonRect with the same text and font.
 */
#include "views/ip_addresses.h"

#include "extensions.h"

#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace kestrovan {

namespace {

const QString kMenuHeading = QStringLiteral("Other IP addresses");

// The button follows the text by 4 pixels but is held back at the right edge. In a rect from 0 to
// 199, a text 80 wide puts it at 84, while one 190 wide gives min(194, 169) = 169 and the text has
// to be cut.
QRect buttonRect(const QRect& rect, const QString& first, const QFont& font) {
    const int textWidth = QFontMetrics(font).horizontalAdvance(first);
    const int left =
        std::min(rect.left() + textWidth + 4, rect.right() - IpAddresses::kButtonWidth);
    return {left, rect.center().y() - 10, IpAddresses::kButtonWidth, 20};
}

void paintButton(QPainter& painter, const QRect& button, int further) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.5));
    const QPointF centre(button.left() + 9, button.center().y() + 1);
    painter.drawLine(centre + QPointF(-4, -2), centre + QPointF(0, 2));
    painter.drawLine(centre + QPointF(0, 2), centre + QPointF(4, -2));
    const QRectF badge(button.left() + 16, button.top() + 1, 13, 13);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x0C, 0x84, 0x20));
    painter.drawEllipse(badge);
    QFont small = painter.font();
    small.setPixelSize(9);
    small.setBold(true);
    painter.setFont(small);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, QString::number(further));
}

}  // namespace

IpAddresses::IpAddresses(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ip-addresses"));
    // An empty list equals the initial one, so setAddresses would return early and leave the
    // tooltip unset.
    setToolTip(firstText({}));
}

QString IpAddresses::firstText(const QStringList& addresses) {
    return addresses.isEmpty() ? QStringLiteral("-") : addresses.first();
}

void IpAddresses::setAddresses(const QStringList& addresses) {
    if (addresses == m_addresses) return;
    m_addresses = addresses;
    setToolTip(firstText(addresses));
    // The button is rebuilt for each new list; deleting it also drops its click connection.
    delete m_button;
    m_button = nullptr;
    if (addresses.size() > 1) {
        m_button = new QToolButton(this);
        m_button->setObjectName(QStringLiteral("ip-addresses-more"));
        m_button->setToolTip(kMenuHeading);
        m_button->setAutoRaise(true);
        m_button->setStyleSheet(
            QStringLiteral("QToolButton { border: none; background: transparent; }"));
        m_button->setFixedSize(kButtonWidth, 20);
        connect(m_button, &QToolButton::clicked, this, [this] {
            QMenu* menu = buildMenu(m_addresses, this);
            // popup returns at once, so the menu has to delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_button->mapToGlobal(QPoint(0, m_button->height())));
        });
        // A child created after its parent was shown stays hidden until shown explicitly.
        m_button->show();
    }
    // New addresses move the button without a resize of the widget, so the placement is run by
    // hand; the handler ignores its event, which makes the null pointer acceptable.
    resizeEvent(nullptr);
    update();
}

// The menu belongs to `parent`; without one the caller must delete it.
QMenu* IpAddresses::buildMenu(const QStringList& addresses, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("ip-addresses-menu"));
    QAction* heading = menu->addAction(kMenuHeading);
    heading->setEnabled(false);
    for (qsizetype index = 1; index < addresses.size(); ++index) menu->addAction(addresses[index]);
    return menu;
}

QRect IpAddresses::menuButtonRect(const QRect& rect, const QStringList& addresses,
                                  const QFont& font) {
    if (addresses.size() < 2) return {};
    return buttonRect(rect, nonBreaking(firstText(addresses)), font);
}

QRect IpAddresses::paint(QPainter& painter, const QRect& rect, const QStringList& addresses,
                         const QFont& font) {
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QString first = nonBreaking(firstText(addresses));
    const QRect button = menuButtonRect(rect, addresses, font);
    // The text ends 2 pixels before the button, or uses the whole width when there is none.
    const int textRight = button.isNull() ? rect.right() : button.left() - 2;
    const QRect textRect(rect.left(), rect.top(), textRight - rect.left(), rect.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(first, Qt::ElideRight, textRect.width()));
    if (!button.isNull()) paintButton(painter, button, int(addresses.size() - 1));
    painter.restore();
    return button;
}

QSize IpAddresses::sizeHint() const {
    // Leaves room for the 4 pixel gap and the button: a text 80 wide asks for 118, which puts the
    // button at 84 and leaves 82 for the text.
    return {fontMetrics().horizontalAdvance(firstText(m_addresses)) + kButtonWidth + 8, 20};
}

void IpAddresses::resizeEvent(QResizeEvent*) {
    if (m_button)
        m_button->setGeometry(buttonRect(rect(), nonBreaking(firstText(m_addresses)), font()));
}

void IpAddresses::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), m_addresses, font());
}

}  // namespace kestrovan
