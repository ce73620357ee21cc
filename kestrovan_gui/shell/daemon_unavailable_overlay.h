#pragma once

// The waiting-for-daemon overlay above every other layer of the window. While the
// daemon is unavailable it dims the window, shows it in grey, and takes all pointer
// and keyboard input meant for what lies below; when the
// daemon is there it fades out over 500 ms and lets input through (it stays in place,
// fully transparent).
//
// When the daemon presented a certificate that differs from the pinned one, the
// overlay says so instead, with both fingerprints, and offers to trust the new
// certificate or to quit; the daemon client makes no call until then.

#include <QEvent>
#include <QImage>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPainter;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace kestrovan {

class ProviderContainer;

class DaemonUnavailableOverlay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

public:
    static constexpr int kFadeMs = 500;
    static constexpr int kShadowSpread = 12;

    DaemonUnavailableOverlay(ProviderContainer& providers, QWidget* parent);

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);
    // True while the overlay catches pointer input.
    bool blocking() const { return !testAttribute(Qt::WA_TransparentForMouseEvents); }
    // True while it shows the certificate question.
    bool askingAboutCertificate() const;

Q_SIGNALS:
    // The user chose to quit rather than trust the daemon's new certificate.
    void quitRequested();

protected:
    // Takes the keys meant for the page below while it blocks.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void availabilityChanged(bool available);
    static bool keyboardEvent(QEvent::Type type);
    // True for a widget of this window that the overlay covers.
    bool behind(QObject* receiver) const;
    void showPinMismatch();
    QWidget* buildPinBox();
    // What the painter's device holds under `area`, in grey; null when it cannot be read.
    static QImage greyBelow(QPainter& painter, const QRect& area);

    ProviderContainer& m_providers;
    qreal m_opacity = 0;
    QVariantAnimation* m_fade = nullptr;
    QGraphicsOpacityEffect* m_boxFade = nullptr;
    QWidget* m_box = nullptr;
    QWidget* m_waiting = nullptr;
    QWidget* m_pinBox = nullptr;
    QLabel* m_pinned = nullptr;
    QLabel* m_presented = nullptr;
};

}  // namespace kestrovan
