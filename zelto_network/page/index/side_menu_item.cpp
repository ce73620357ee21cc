/*
 * Draws one menu entry and fades between its looks. Selection and hover decide a target look; each
 * change starts a fade from the colours on screen to that target, and the animation's steps
 * trigger repaints that blend the two. Only the colours fade: the icon and the font weight switch
 * at once with the state. Clicks are only reported, and the owner decides whether the entry
 * becomes selected.
 */
#include "page/index/side_menu_item.h"

#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "widgets/app_images.h"
#include "widgets/clock_animation.h"

#include <QMouseEvent>
#include <QPainter>

using namespace std::chrono_literals;

namespace {

// Linear blend of each channel, alpha included: t = 0 gives a, t = 1 gives b, and alpha going from
// 0 to 1 is 0.25 at t = 0.25.
QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

SideMenuItem::SideMenuItem(Kind kind, QWidget* parent)
    : QWidget(parent), _kind(kind), _fade(new ClockAnimation(this)) {
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Both ends start at the resting look, so the first paint shows it without a fade.
    _from = _to = targetLook();
    connect(_fade, &ClockAnimation::stepped, this, qOverload<>(&QWidget::update));
}

SideMenuItem::~SideMenuItem() = default;

void SideMenuItem::setContent(const QString& label, const QString& selectedIcon,
                              const QString& icon) {
    _label = label;
    _selectedIcon = selectedIcon;
    _icon = icon;
    update();
}

void SideMenuItem::setSelected(bool selected) {
    // Without this check a repeated call would restart the fade.
    if (_selected == selected) return;
    _selected = selected;
    fadeTo(targetLook());
}

SideMenuItem::Look SideMenuItem::targetLook() const {
    // Selection is tested first, so hovering a selected entry changes nothing in its look.
    if (_selected) return {AppColors::accent, Qt::transparent, Qt::black};
    if (_hovered && _kind == Kind::action)
        return {Qt::transparent, AppColors::accent, AppColors::accent};
    if (_hovered) return {Qt::transparent, Qt::transparent, AppColors::withOpacity(Qt::white, 0.7)};
    return {Qt::transparent, Qt::transparent, Qt::white};
}

SideMenuItem::Look SideMenuItem::shownLook() const {
    if (!_fade->isRunning()) return _to;
    const qreal t = _fade->progress();
    return {mix(_from.fill, _to.fill, t), mix(_from.outline, _to.outline, t),
            mix(_from.label, _to.label, t)};
}

void SideMenuItem::fadeTo(const Look& look) {
    // Must be read before _to is overwritten and the animation restarts. A fade interrupted
    // halfway then continues from the blended colours instead of jumping.
    _from = shownLook();
    _to = look;
    _fade->start(200ms);
    update();
}

void SideMenuItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Look look = shownLook();
    // The half-pixel inset puts the 1-pixel outline on pixel centres and inside the widget. The
    // 175 × 45 entry gives a box of 174 × 44 and a corner radius of 22.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(look.outline.alpha() > 0 ? QPen(look.outline, 1) : Qt::NoPen);
    painter.setBrush(look.fill);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);

    TextStyle style = AppTextStyles::textStyle12.withSize(14).withColor(look.label);
    if (_selected) style = style.withWeight(600);
    const QFont font = style.font();
    const int textWidth = QFontMetrics(font).horizontalAdvance(_label);
    const int left = kPadding;

    // The hovered action entry's icon takes the label's colour.
    const QPixmap icon = AppImages::pixmap(
        shownIcon(), kIconWidth, devicePixelRatioF(),
        _kind == Kind::action && _hovered ? std::optional(look.label) : std::nullopt);
    // The size in logical pixels, since the pixmap is rendered for the screen's scale: at a ratio
    // of 2, 36 device pixels count as 18, and the icon's top lies at (45 - 18) / 2 = 13.5.
    const QSizeF iconSize = icon.deviceIndependentSize();
    painter.drawPixmap(QPointF(left, (height() - iconSize.height()) / 2), icon);

    painter.setFont(font);
    painter.setPen(look.label);
    // The label starts at 22 + 18 + 5 = 45. The extra pixel of width leaves room for rounding in
    // the measured text.
    painter.drawText(QRect(left + kIconWidth + 5, 0, textWidth + 1, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, _label);
}

void SideMenuItem::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    _hovered = true;
    fadeTo(targetLook());
}

void SideMenuItem::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    _hovered = false;
    fadeTo(targetLook());
}

void SideMenuItem::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the entry cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}
