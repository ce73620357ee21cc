/*
 * Builds a card whose whole look follows one shared number. The pointer entering a card writes
 * that card's number and leaving writes 0; the change signal then makes each card on the same
 * observable recolour its widgets and repaint. Widgets made through the add methods and makeButton
 * are kept in lists by kind for this, while anything put straight into body() must be styled by
 * its owner.
 */
#include "page/setting/setting_card.h"

#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "widgets/app_images.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kDark{0x11, 0x11, 0x11};

}  // namespace

// The observable is held by reference and must outlive the card. Creating the layout with the card
// as parent also installs it as the card's layout.
SettingCard::SettingCard(int number, Observable<int>& hovered, QWidget* parent)
    : QWidget(parent), _number(number), _hovered(hovered), _body(new QVBoxLayout(this)) {
    _body->setContentsMargins(24, 22, 24, 22);
    _body->setSpacing(12);
    setMinimumHeight(230);
    connect(&_hovered, &ObservableBase::changed, this, &SettingCard::restyle);
}

QLabel* SettingCard::addTitle(const QString& text) {
    auto* title = new QLabel(text, this);
    _titles.append(title);
    _body->addWidget(title);
    restyle();
    return title;
}

// A label made for another parent still joins _labels and is recoloured with the card. Nothing is
// ever taken off these lists, so a listed widget must live as long as the card.
QLabel* SettingCard::addLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent ? parent : this);
    label->setWordWrap(true);
    _labels.append(label);
    if (!parent) _body->addWidget(label);
    restyle();
    return label;
}

// The field and its unit share a box, and the box carries the rounded fill. restyle reaches it
// through the field's parentWidget(), so the field must stay a direct child of the box.
QLineEdit* SettingCard::addField(const QString& unit) {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 12, 0);
    auto* field = new QLineEdit(box);
    field->setAlignment(Qt::AlignCenter);
    field->setFrame(false);
    field->setMaxLength(12);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    auto* unitLabel = new QLabel(unit, box);
    row->addWidget(field, 1);
    row->addWidget(unitLabel);
    box->setFixedHeight(40);
    // The name is what the style sheet in restyle selects by. Without it the box would have no
    // fill.
    box->setObjectName(QStringLiteral("settingField"));
    _fields.append(field);
    _units.append(unitLabel);
    _body->addWidget(box);
    restyle();
    return field;
}

// For a button that goes into a layout of the caller's; the caller places it and sets its text.
QPushButton* SettingCard::makeButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(40);
    _buttons.append(button);
    restyle();
    return button;
}

QPushButton* SettingCard::addButton(const QString& text) {
    QPushButton* button = makeButton(this);
    button->setText(text);
    _body->addWidget(button);
    return button;
}

// Runs after each added widget as well as on hover, so a widget added while the card is
// highlighted gets the right colours at once.
void SettingCard::restyle() {
    const bool on = isHighlighted();
    const QColor text = on ? kDark : QColor(Qt::white);
    for (QLabel* title : _titles)
        AppTextStyles::textStyle15.withColor(text).withWeight(600).applyTo(title);
    for (QLabel* label : _labels)
        AppTextStyles::textStyle12.withColor(on ? kDark : QColor(0xB4, 0xB4, 0xB4)).applyTo(label);
    for (QLabel* unit : _units) AppTextStyles::textStyle12.withColor(text).applyTo(unit);
    for (QLineEdit* field : _fields) {
        field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1;"
                                            " font-size: 14px; border: none; }")
                                 .arg(text.name()));
        field->parentWidget()->setStyleSheet(
            QStringLiteral("#settingField { background: %1; border-radius: 20px; }")
                .arg(on ? QStringLiteral("rgba(0,0,0,0.12)") : QStringLiteral("#2A2A2A")));
    }
    // The button is the reverse of the card: accent with dark text normally, dark with accent text
    // on hover. Kept in accent, it would vanish into the highlighted card's fill.
    for (QPushButton* button : _buttons) {
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                           " border-radius: 20px; font-size: 14px; font-weight: 600; }")
                .arg(on ? kDark.name() : AppColors::accent.name(),
                     on ? AppColors::accent.name() : kDark.name()));
    }
    // The card's own background is painted, not styled, so it needs a repaint of its own.
    update();
}

void SettingCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isHighlighted() ? AppColors::accent : AppColors::panelFill);
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
}

// Qt sends the leave before the enter, so moving from card 1 to card 2 gives 1, 0, 2 and the 0
// does not wipe out the new number. Moving onto a child widget of the card is no leave, so the
// highlight stays over its buttons.
void SettingCard::enterEvent(QEnterEvent*) { _hovered.set(_number); }

void SettingCard::leaveEvent(QEvent*) { _hovered.set(0); }

QWidget* settingHeader(const QString& title, QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* tag = new QLabel(header);
    tag->setObjectName(QStringLiteral("headerTag"));
    tag->setPixmap(AppImages::pixmap(QStringLiteral("ic_tag"), 14, header->devicePixelRatioF()));
    row->addWidget(tag);
    auto* label = new QLabel(title, header);
    AppTextStyles::textStyle15.withColor(Qt::white).withWeight(600).applyTo(label);
    row->addWidget(label);
    row->addStretch();
    return header;
}
