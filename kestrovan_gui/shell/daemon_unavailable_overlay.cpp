#include "shell/daemon_unavailable_overlay.h"

#include "vm_providers.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kestrovan {

namespace {

// An orange circular progress indicator.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(36, 36);
        auto* tick = new QTimer(this);
        connect(tick, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 12) % 360;
            update();
        });
        tick->start(33);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0xE9, 0x54, 0x20), 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

}  // namespace

DaemonUnavailableOverlay::DaemonUnavailableOverlay(ProviderContainer& providers, QWidget* parent)
    : QWidget(parent) {
    FlagCell& available = daemonAvailableProvider(providers);
    setObjectName(QStringLiteral("daemon-unavailable"));
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("daemon-unavailable-box"));
    m_box->setAutoFillBackground(true);
    m_box->setStyleSheet(QStringLiteral("#daemon-unavailable-box { background: white; }"));
    auto* shadow = new QGraphicsDropShadowEffect(m_box);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 90));
    m_box->setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(m_box);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(20);
    column->addWidget(new Spinner(m_box), 0, Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("Waiting for daemon..."), m_box);
    QFont font = text->font();
    font.setPixelSize(16);
    text->setFont(font);
    column->addWidget(text, 0, Qt::AlignHCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_box, 0, Qt::AlignCenter);

    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setOpacity(v.toReal()); });
    connect(&available, &CellBase::changed, this,
            [this, &available] { availabilityChanged(available.get()); });
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    setAttribute(Qt::WA_TransparentForMouseEvents, available.get());
    setOpacity(available.get() ? 0 : 1);
    raise();
}

void DaemonUnavailableOverlay::setOpacity(qreal opacity) {
    m_opacity = opacity;
    m_box->setVisible(opacity > 0);
    if (auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(m_box->graphicsEffect()))
        effect->setColor(QColor(0, 0, 0, int(90 * opacity)));
    m_box->setWindowOpacity(opacity);
    update();
}

void DaemonUnavailableOverlay::availabilityChanged(bool available) {
    // Input is taken at once when the daemon goes and given back at once when it
    // returns; only the picture fades.
    setAttribute(Qt::WA_TransparentForMouseEvents, available);
    m_fade->stop();
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(available ? 0.0 : 1.0);
    m_fade->start();
    raise();
}

bool DaemonUnavailableOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DaemonUnavailableOverlay::paintEvent(QPaintEvent*) {
    if (m_opacity <= 0) return;
    QPainter painter(this);
    // The page below shows through greyed: a grey wash stands for the saturation filter.
    painter.setOpacity(m_opacity);
    painter.fillRect(rect(), QColor(128, 128, 128, 90));
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

}  // namespace kestrovan
