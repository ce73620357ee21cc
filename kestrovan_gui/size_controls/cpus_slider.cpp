/*
 * Keeps one optional count in step across a number field, a slider and a warning. A slider move or
 * a typed number ends in setValue, which stores the count and updates the slider with its signals
 * blocked, so the update does not loop back. A change of the daemon's info runs hostChanged, which
 * works out the range again and shows the stored count in it. The callback hears of the count only
 * through save.
 */
#include "size_controls/cpus_slider.h"

#include "size_controls/over_provisioning_warning.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

namespace kestrovan {

CpusSlider::CpusSlider(ProviderContainer& container, std::optional<int> initialValue,
                       std::function<void(std::optional<int>)> onSaved, QWidget* parent)
    : QWidget(parent),
      m_daemonInfo(daemonInfoProvider(container)),
      m_initial(initialValue),
      m_value(initialValue),
      m_onSaved(std::move(onSaved)) {
    setObjectName(QStringLiteral("cpus-slider"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("CPUs"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    title->setFont(titleFont);
    top->addWidget(title, 1);
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("cpus-number"));
    m_number->setFixedWidth(65);
    m_number->setAlignment(Qt::AlignRight);
    m_number->installEventFilter(this);
    m_acceptedText = initialValue ? QString::number(*initialValue) : QString();
    m_number->setText(m_acceptedText);
    top->addWidget(m_number);
    column->addLayout(top);
    column->addSpacing(25);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("cpus-slider-bar"));
    m_slider->setPageStep(1);
    column->addWidget(m_slider);
    column->addSpacing(5);
    auto* ends = new QHBoxLayout;
    ends->addWidget(new QLabel(QStringLiteral("1"), this));
    ends->addStretch(1);
    m_maxText = new QLabel(this);
    ends->addWidget(m_maxText);
    column->addLayout(ends);
    m_warning = overProvisioningWarning(QStringLiteral("cores"), this);
    column->addWidget(m_warning);
    column->addStretch(1);

    // Writing the text with setText does not emit textEdited, so a slider move does not run typed
    // as well.
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        if (m_slider->signalsBlocked()) return;
        m_acceptedText = QString::number(position);
        m_number->setText(m_acceptedText);
        setValue(position);
    });
    connect(m_number, &QLineEdit::textEdited, this, &CpusSlider::typed);
    connect(&m_daemonInfo, &CellBase::changed, this, &CpusSlider::hostChanged);
    // Must come after the slider, the labels and the warning are created, because it writes to
    // them.
    hostChanged();
}

void CpusSlider::hostChanged() {
    const std::optional<DaemonInfoReply> reply = daemonInfoReply(m_daemonInfo);
    m_host = reply ? int(reply->cpus()) : 1;
    // With 4 host cores and an initial count of 8 the range is 1 to 8, and counts from 5 up show
    // the warning.
    m_max = std::max(m_host, m_initial.value_or(1));
    {
        // A new range can move the slider, and the signal for that would overwrite the stored
        // count and the number text.
        const QSignalBlocker quiet(m_slider);
        m_slider->setRange(1, m_max);
    }
    m_maxText->setText(QString::number(m_max));
    setValue(m_value);
}

void CpusSlider::setValue(std::optional<int> value) {
    m_value = value;
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(value.value_or(1));
    m_warning->setVisible(m_host < value.value_or(1));
}

void CpusSlider::typed(const QString& text) {
    if (text.isEmpty()) {
        // An emptied field keeps the stored count, so the user can clear it before typing another.
        m_acceptedText = text;
        return;
    }
    bool read = false;
    const int number = text.toInt(&read);
    if (!read) {
        m_number->setText(m_acceptedText);
        return;
    }
    m_acceptedText = text;
    // With a maximum of 8, typing 12 stores 8 while the field still reads 12; eventFilter writes
    // the stored count when the focus leaves.
    setValue(std::clamp(number, 1, m_max));
}

void CpusSlider::reset() { setValue(m_initial); }

// Passes on an absent count too, so the callback has to accept none.
void CpusSlider::save() {
    if (m_onSaved) m_onSaved(m_value);
}

bool CpusSlider::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_number && event->type() == QEvent::FocusOut && m_value) {
        m_acceptedText = QString::number(*m_value);
        m_number->setText(m_acceptedText);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrovan
