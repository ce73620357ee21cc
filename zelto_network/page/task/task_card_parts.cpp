/*
 * Lays out and paints the widgets a node card is assembled from. Each widget fixes its size in its
 * constructor, `NodeImage` only its height, and paints from the values it holds. A change to such
 * a value calls `update`, and the painting follows later from the event loop. The two free
 * functions add the rows at either end of a card's column, so the header row must be added first
 * and the switch row last.
 */
#include "page/task/task_card_parts.h"

#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "styles/app_theme.h"
#include "widgets/app_images.h"
#include "widgets/emoji_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

TaskCard::TaskCard(QWidget* parent) : QFrame(parent), _content(new QVBoxLayout(this)) {
    setFixedSize(kWidth, kHeight);
    // Leaves 522 by 434 pixels for the content: 580 and 492, less 29 on each side.
    _content->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    // With no spacing of its own, the column shows just the gaps callers add with `addSpacing`.
    _content->setSpacing(0);
}

void TaskCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    AppTheme::minaCircular.paint(painter, QRectF(rect()));
}

GlyphButton::GlyphButton(const QString& glyph, QWidget* parent) : QAbstractButton(parent) {
    setText(glyph);
    setFixedSize(48, 36);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by the Tab key and not by a click, so a clicked button does not keep the focused
    // outline.
    setFocusPolicy(Qt::TabFocus);
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path. Moved in by half a pixel, the 1-pixel outline of the 48 by 36
    // box fills the edge pixels whole instead of being cut in half.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(_hovered || isDown() ? QColor(255, 255, 255, 24) : QColor(Qt::transparent));
    painter.setPen(QPen(QColor(255, 255, 255, _hovered || hasFocus() ? 230 : 150), 1));
    painter.drawRoundedRect(box, 8, 8);
    // The colour emoji face draws the glyphs the same way everywhere.
    painter.setFont(emojiFont(17, {QStringLiteral("Noto Sans Symbols2")}));
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void GlyphButton::enterEvent(QEnterEvent* event) {
    // Painting reads this flag, so each change of it needs an `update` to show.
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GlyphButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

UnitPill::UnitPill(const QString& unit, QColor fill, QWidget* parent)
    : QWidget(parent), _unit(unit), _fill(std::move(fill)) {
    setFixedSize(83, 45);
}

void UnitPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_fill);
    // A radius of half the height, 22.5 for 45 pixels, makes both ends half circles.
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.setFont(AppTextStyles::textStyle15black.withWeight(700).font());
    painter.setPen(Qt::black);
    painter.drawText(rect(), Qt::AlignCenter, _unit);
}

NodeSwitch::NodeSwitch(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(101, 45);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void NodeSwitch::setOn(bool on) {
    // Callers may repeat the current state freely; only a real change repaints.
    if (_on == on) return;
    _on = on;
    update();
}

QString NodeSwitch::imageName() const {
    return _on ? QStringLiteral("ic_task_sw_3") : QStringLiteral("ic_task_sw_1");
}

void NodeSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Dims the picture while the button is held down, before any change of state arrives.
    if (isDown()) painter.setOpacity(0.8);
    painter.drawPixmap(0, 0, AppImages::pixmap(imageName(), width(), devicePixelRatioF()));
}

NodeImage::NodeImage(QWidget* parent) : QWidget(parent) { setFixedHeight(100); }

void NodeImage::setImage(const QString& name) {
    if (_name == name) return;
    _name = name;
    update();
}

void NodeImage::paintEvent(QPaintEvent*) {
    if (_name.isEmpty()) return;
    QPainter painter(this);
    const QPixmap picture = AppImages::pixmap(_name, QSize(0, height()), devicePixelRatioF());
    // Measured in the widget's own units: a picture 240 pixels wide at a ratio of 2 counts as 120,
    // so in a widget 522 wide it starts at 201. One wider than the widget gets a negative start
    // and loses the same amount on both sides.
    const QSizeF size = picture.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                       picture);
}

void addSwitchRow(QVBoxLayout* column, UnitPill* pill, QWidget* switchButton) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch();
    row->addWidget(pill);
    row->addWidget(switchButton);
    row->addStretch();
    column->addLayout(row);
    column->addSpacing(58);
}

QHBoxLayout* addHeaderRow(QVBoxLayout* column, QWidget* settings, QWidget* info, QWidget* revenue) {
    column->addSpacing(31);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(settings);
    header->addWidget(info);
    header->addWidget(revenue);
    header->addStretch();
    column->addLayout(header);
    // The row already ends in a stretch, so whatever the caller adds lands at the right edge.
    return header;
}
