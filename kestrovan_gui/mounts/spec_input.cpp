/*
 * Stacks an optional label, the text field, an error and a caption, and gives a form two steps:
 * validate() runs the validator and shows its error, save() hands the text to onSaved. The first
 * validate() switches on checking at each text change, so nobody sees errors before the form asks
 * for them.
 */
#include "mounts/spec_input.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

constexpr int kCaptionLines = 3;

QLabel* smallText(const QString& name, const QString& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    return label;
}

}  // namespace

SpecInput::SpecInput(Fields fields, QWidget* parent)
    : QWidget(parent), m_fields(std::move(fields)) {
    setObjectName(QStringLiteral("spec-input"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStyleSheet(
        QStringLiteral("QLineEdit { color: black; font-size: 16px; min-height: 30px; }"
                       "QLineEdit[invalid=\"true\"] { border-bottom: 2px solid #C7162B; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_fields.label) {
        m_label = new QLabel(*m_fields.label, this);
        m_label->setObjectName(QStringLiteral("spec-input-label"));
        m_label->setStyleSheet(QStringLiteral("color: black;"));
        QFont font = m_label->font();
        font.setPixelSize(16);
        m_label->setFont(font);
        column->addWidget(m_label);
        column->addSpacing(8);
    }
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("spec-input-field"));
    if (m_fields.hintText) m_field->setPlaceholderText(*m_fields.hintText);
    column->addWidget(m_field);
    column->addSpacing(4);
    // The error under the field; the caption below it shows at all times.
    m_error = smallText(QStringLiteral("spec-input-error"), QStringLiteral("#C7162B"), this);
    m_error->hide();
    column->addWidget(m_error);
    m_caption = smallText(QStringLiteral("spec-input-caption"), QStringLiteral("black"), this);
    m_caption->setText(m_fields.caption.value_or(QString()));
    // Caps the caption at three lines plus 4 pixels: with a line spacing of 15 that is 49. The
    // label's font is already set, so its metrics are the right ones.
    m_caption->setMaximumHeight(m_caption->fontMetrics().lineSpacing() * kCaptionLines + 4);
    m_caption->setVisible(m_fields.caption.has_value());
    column->addWidget(m_caption);
    // Once the form asked for the errors, they follow the text.
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        if (m_validated) validate();
    });
}

QString SpecInput::text() const { return m_field->text(); }

void SpecInput::setText(const QString& text) { m_field->setText(text); }

void SpecInput::setHintText(const QString& hint) { m_field->setPlaceholderText(hint); }

// Without a validator any text is accepted. The flag stays set, so later edits, setText()
// included, are checked as well.
bool SpecInput::validate() {
    m_validated = true;
    const std::optional<QString> error =
        m_fields.validator ? m_fields.validator(m_field->text()) : std::nullopt;
    showError(error);
    return !error;
}

// Does not check the text itself; the caller runs validate() first.
void SpecInput::save() {
    if (m_fields.onSaved) m_fields.onSaved(m_field->text());
}

std::optional<QString> SpecInput::errorText() const {
    // isHidden() asks about the label alone. isVisible() would also be false while a parent is not
    // shown, and an existing error would be lost.
    if (m_error->isHidden()) return std::nullopt;
    return m_error->text();
}

void SpecInput::showError(const std::optional<QString>& error) {
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    // The style sheet picks the red border by this property, but Qt does not look at it again when
    // it changes; unpolishing and polishing the field applies the rule.
    m_field->setProperty("invalid", error.has_value());
    m_field->style()->unpolish(m_field);
    m_field->style()->polish(m_field);
    // The error line changes the height, and with a fixed size policy the layout has to ask for
    // the hint again.
    updateGeometry();
}

QSize SpecInput::sizeHint() const {
    return {static_cast<int>(m_fields.width), QWidget::sizeHint().height()};
}

void SpecInput::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus is taken at the first show only, so showing the widget again does not pull it from
    // another field.
    if (m_fields.autofocus && !m_focusedOnce) {
        m_focusedOnce = true;
        m_field->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace kestrovan
