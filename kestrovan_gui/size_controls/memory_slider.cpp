/*
 * Holds one optional size in bytes and shows it as a number in the chosen unit, a slider position
 * and a warning. Slider moves and typed text both go through setValue, which stores the bytes and
 * calls refresh for the slider and warning. The number text is written separately by showNumber,
 * so typing is not reformatted under the user's cursor. New limits change the range and redraw,
 * but leave the stored value alone.
 */
#include "size_controls/memory_slider.h"

#include "size_controls/mapping_slider.h"
#include "size_controls/over_provisioning_warning.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace kestrovan {

namespace {

// Bytes must be whole, so "1.5" is refused for B but accepted for GiB. Empty text passes so that
// the field can be cleared.
bool acceptedText(const QString& text, const SizeUnit& unit) {
    if (text.isEmpty()) return true;
    bool read = false;
    if (unit.text == QLatin1String("B")) {
        text.toLongLong(&read);
        return read;
    }
    // "inf" and "nan" read as numbers but are no size.
    const double number = text.toDouble(&read);
    return read && std::isfinite(number);
}

}  // namespace

MemorySlider::MemorySlider(const QString& label, std::optional<qint64> initialValue,
                           MemorySliderLimits limits, SizeText sizeText,
                           std::function<void(qint64)> onSaved, QWidget* parent)
    : QWidget(parent),
      m_label(label),
      m_initial(initialValue),
      m_value(initialValue),
      m_limits(limits),
      m_sizeText(std::move(sizeText)),
      m_onSaved(std::move(onSaved)) {
    setObjectName(QStringLiteral("memory-slider-") + label.toLower());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    auto* title = new QLabel(label, this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    title->setFont(titleFont);
    top->addWidget(title, 1);
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("size-number"));
    m_number->setMinimumWidth(65);
    m_number->setMaximumWidth(90);
    m_number->setAlignment(Qt::AlignRight);
    m_number->installEventFilter(this);
    top->addWidget(m_number);
    top->addSpacing(8);
    m_unit = new QComboBox(this);
    m_unit->setObjectName(QStringLiteral("size-unit"));
    m_unit->setFixedWidth(70);
    for (const SizeUnit& each : sizeUnits()) m_unit->addItem(each.text);
    // Starts on the last unit, GiB; the unit's handler is connected further down, so this does not
    // trigger it.
    m_unit->setCurrentIndex(int(sizeUnits().size()) - 1);
    top->addWidget(m_unit);
    column->addLayout(top);
    column->addSpacing(25);
    m_slider = new MappingSlider(this);
    column->addWidget(m_slider);
    column->addSpacing(5);
    auto* ends = new QHBoxLayout;
    m_minText = new QLabel(this);
    m_maxText = new QLabel(this);
    ends->addWidget(m_minText);
    ends->addStretch(1);
    ends->addWidget(m_maxText);
    column->addLayout(ends);
    m_warning = overProvisioningWarning(label.toLower(), this);
    column->addWidget(m_warning);
    column->addStretch(1);

    // The top position can stand for a size above the maximum, so the number is clamped here and
    // save clamps the stored value.
    connect(m_slider, &MappingSlider::bytesChanged, this, [this](qint64 bytes) {
        setValue(bytes);
        showNumber(clamped(bytes));
    });
    connect(m_number, &QLineEdit::textEdited, this, &MemorySlider::typed);
    // Changing the unit rewrites the same size, so 1.5 GiB becomes 1536 in MiB, and the stored
    // bytes do not change.
    connect(m_unit, &QComboBox::currentIndexChanged, this, [this] {
        if (m_value) showNumber(clamped(*m_value));
    });
    if (m_value) showNumber(*m_value);
    setLimits(limits);
}

const SizeUnit& MemorySlider::unit() const {
    return sizeUnits().at(std::size_t(std::max(0, m_unit->currentIndex())));
}

qint64 MemorySlider::clamped(qint64 bytes) const {
    // std::clamp needs its upper bound not to be below its lower one; the inner max turns an
    // inverted range into the single value min.
    return std::clamp(bytes, m_limits.min, std::max(m_limits.min, m_limits.max));
}

void MemorySlider::setLimits(MemorySliderLimits limits) {
    m_limits = limits;
    m_slider->setRange(limits.min, limits.max);
    m_slider->setEnabled(limits.enabled);
    m_number->setEnabled(limits.enabled);
    m_minText->setText(m_sizeText(limits.min));
    m_maxText->setText(m_sizeText(limits.max));
    // The new range may have moved the slider, so its position is set again from the stored value.
    refresh();
}

void MemorySlider::setValue(std::optional<qint64> value) {
    m_value = value;
    refresh();
}

void MemorySlider::showNumber(qint64 bytes) {
    // Rounding to two decimals affects only the text; the stored value keeps its exact bytes.
    // Remembering the text gives typed something to go back to.
    m_acceptedText = niceNumber(unit().toUnit(bytes));
    m_number->setText(m_acceptedText);
}

void MemorySlider::typed(const QString& text) {
    if (!acceptedText(text, unit())) {
        // The input filter: a text that is no number of the unit's kind keeps the old one.
        const int cursor = m_number->cursorPosition();
        m_number->setText(m_acceptedText);
        // setText moves the cursor to the end; one place back from where it was is where it stood
        // before a single refused character.
        m_number->setCursorPosition(std::max(0, cursor - 1));
        return;
    }
    m_acceptedText = text;
    bool read = false;
    const double number = text.toDouble(&read);
    // Only empty text gets here unread, and it leaves the stored value as it was.
    if (!read) return;
    // Typing 1.5 in GiB stores 1610612736 bytes if that is within the range.
    setValue(clamped(unit().fromUnit(number)));
}

void MemorySlider::refresh() {
    // Without a value the slider rests at the minimum.
    const qint64 shown = m_value.value_or(m_limits.min);
    m_slider->showValue(shown);
    m_warning->setVisible(m_limits.sysMax < shown);
}

void MemorySlider::reset() {
    // The number text is left as it is.
    setValue(m_initial);
}

void MemorySlider::save() {
    if (m_value && m_onSaved) m_onSaved(clamped(*m_value));
}

bool MemorySlider::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the field replaces what was typed with the stored size, so "2.0" becomes "2" and an
    // emptied field gets its number back.
    if (watched == m_number && event->type() == QEvent::FocusOut && m_value) showNumber(*m_value);
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrovan
