#include "shell/daemon_unavailable_overlay.h"

#include "catalogue/progress_spinner.h"
#include "controls/cover_parent.h"
#include "controls/modal_barrier.h"
#include "shell/theme.h"
#include "vm_providers.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kestrovan {

namespace {

// "ab12cd34…" as "AB:12:CD:34:…", the form certificate viewers show.
QString readableFingerprint(const QString& hex) {
    QStringList pairs;
    for (qsizetype i = 0; i < hex.size(); i += 2) pairs.append(hex.mid(i, 2).toUpper());
    return pairs.join(u':');
}

QLabel* wrappedLabel(const QString& text, QWidget* parent, int pixelSize) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

}  // namespace

DaemonUnavailableOverlay::DaemonUnavailableOverlay(ProviderContainer& providers, QWidget* parent)
    : QWidget(parent), m_providers(providers) {
    FlagCell& available = daemonAvailableProvider(providers);
    setObjectName(QStringLiteral("daemon-unavailable"));
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("daemon-unavailable-box"));
    m_box->setAutoFillBackground(true);
    m_box->setStyleSheet(QStringLiteral("#daemon-unavailable-box { background: white; }"));
    // The box fades with the overlay; its shadow is painted by the overlay below it (a
    // widget takes one effect, and effects inside effects do not draw).
    m_boxFade = new QGraphicsOpacityEffect(m_box);
    m_box->setGraphicsEffect(m_boxFade);
    auto* boxColumn = new QVBoxLayout(m_box);
    boxColumn->setContentsMargins(32, 28, 32, 28);
    m_waiting = new QWidget(m_box);
    auto* column = new QVBoxLayout(m_waiting);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    // Orange; it turns only while the box is shown, not while the daemon answers.
    column->addWidget(new ProgressSpinner(36, kThemeOrange, m_waiting), 0, Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("Waiting for daemon..."), m_waiting);
    QFont font = text->font();
    font.setPixelSize(16);
    text->setFont(font);
    column->addWidget(text, 0, Qt::AlignHCenter);
    boxColumn->addWidget(m_waiting);
    m_pinBox = buildPinBox();
    boxColumn->addWidget(m_pinBox);
    m_pinBox->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_box, 0, Qt::AlignCenter);

    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setOpacity(v.toReal()); });
    connect(&available, &CellBase::changed, this,
            [this, &available] { availabilityChanged(available.get()); });
    connect(&vmInfosStreamProvider(providers), &CellBase::changed, this,
            &DaemonUnavailableOverlay::showPinMismatch);
    coverParent(this);
    // Keys go to the focused widget, not to what lies under the pointer: the overlay
    // takes them from the application before they reach a widget behind it.
    qApp->installEventFilter(this);
    setAttribute(Qt::WA_TransparentForMouseEvents, available.get());
    setOpacity(available.get() ? 0 : 1);
    raise();
}

QWidget* DaemonUnavailableOverlay::buildPinBox() {
    auto* box = new QWidget(m_box);
    box->setObjectName(QStringLiteral("pin-mismatch"));
    box->setFixedWidth(560);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = wrappedLabel(QStringLiteral("The daemon's certificate has changed"), box, 20);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(wrappedLabel(
        QStringLiteral("The VM manager's daemon presented a certificate that differs from the "
                       "one trusted before. If the VM manager was reinstalled or its certificate "
                       "renewed, trust the new certificate. Otherwise quit: nothing is sent to "
                       "the daemon until you choose."),
        box, 14));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    const auto addFingerprint = [&](const QString& caption, const char* name) {
        column->addWidget(wrappedLabel(caption, box, 14));
        auto* value = new QLabel(box);
        value->setObjectName(QString::fromLatin1(name));
        value->setWordWrap(true);
        value->setFont(mono);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(value);
        return value;
    };
    m_pinned =
        addFingerprint(QStringLiteral("Trusted certificate (SHA-256):"), "pinned-fingerprint");
    m_presented =
        addFingerprint(QStringLiteral("Presented certificate (SHA-256):"), "presented-fingerprint");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* quit = new QPushButton(QStringLiteral("Quit"), box);
    quit->setObjectName(QStringLiteral("pin-quit"));
    quit->setProperty("role", QStringLiteral("outlined"));
    auto* trust = new QPushButton(QStringLiteral("Trust the new certificate"), box);
    trust->setObjectName(QStringLiteral("pin-trust"));
    trust->setProperty("role", QStringLiteral("primary"));
    buttons->addWidget(quit);
    buttons->addWidget(trust);
    column->addSpacing(8);
    column->addLayout(buttons);
    connect(quit, &QPushButton::clicked, this, &DaemonUnavailableOverlay::quitRequested);
    connect(trust, &QPushButton::clicked, this, [this] {
        grpcClientProvider(m_providers).trustPresentedCertificate();
        showPinMismatch();
    });
    return box;
}

bool DaemonUnavailableOverlay::askingAboutCertificate() const { return !m_pinBox->isHidden(); }

void DaemonUnavailableOverlay::showPinMismatch() {
    const std::optional<PinMismatch> mismatch = grpcClientProvider(m_providers).pinMismatch();
    m_pinBox->setVisible(mismatch.has_value());
    m_waiting->setVisible(!mismatch);
    if (mismatch) {
        m_pinned->setText(readableFingerprint(mismatch->pinned));
        m_presented->setText(readableFingerprint(mismatch->presented));
    }
}

void DaemonUnavailableOverlay::setOpacity(qreal opacity) {
    m_opacity = opacity;
    m_box->setVisible(opacity > 0);
    m_boxFade->setOpacity(opacity);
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
    // A layer that comes later (a dialog's barrier raises itself as it is shown) stays
    // under the overlay: one order, whichever came last.
    if (event->type() == QEvent::ChildPolished && watched == parentWidget() &&
        static_cast<QChildEvent*>(event)->child() != this)
        raise();
    if (blocking() && keyboardEvent(event->type()) && behind(watched)) return true;
    return QWidget::eventFilter(watched, event);
}

bool DaemonUnavailableOverlay::keyboardEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
            return true;
        default:
            return false;
    }
}

bool DaemonUnavailableOverlay::behind(QObject* receiver) const {
    // A shortcut's event goes to its action; the action's widget is what it acts on.
    while (receiver && !receiver->isWidgetType()) receiver = receiver->parent();
    const auto* widget = static_cast<QWidget*>(receiver);
    return widget && widget->window() == window() && widget != this && !isAncestorOf(widget);
}

void DaemonUnavailableOverlay::paintEvent(QPaintEvent* event) {
    if (m_opacity <= 0) return;
    const QRect area = event->rect();
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    // The window below shows through in grey: what is already drawn under the overlay
    // (in the window's backing store, or in the picture being taken) is read back without
    // its colours, then darkened by the barrier.
    const QImage grey = greyBelow(painter, area);
    if (!grey.isNull()) painter.drawImage(QRectF(area), grey);
    painter.fillRect(area, kBarrierColour);
    // The box's soft shadow, around the box.
    if (m_box->isVisible()) {
        painter.setClipRegion(QRegion(area) - QRegion(m_box->geometry()));
        painter.setPen(Qt::NoPen);
        const QRect box = m_box->geometry().translated(0, 4);
        for (int spread = 1; spread <= kShadowSpread; ++spread) {
            painter.setBrush(QColor(0, 0, 0, 7));
            painter.drawRoundedRect(box.adjusted(-spread, -spread, spread, spread), spread, spread);
        }
    }
}

QImage DaemonUnavailableOverlay::greyBelow(QPainter& painter, const QRect& area) {
    QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (!device) return {};
    const QRect source = painter.deviceTransform().mapRect(QRectF(area)).toAlignedRect();
    QImage below;
    if (device->devType() == QInternal::Image)
        below = static_cast<QImage*>(device)->copy(source);
    else if (device->devType() == QInternal::Pixmap)
        below = static_cast<QPixmap*>(device)->copy(source).toImage();
    if (below.isNull()) return {};
    return below.convertToFormat(QImage::Format_Grayscale8);
}

}  // namespace kestrovan
