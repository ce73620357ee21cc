#pragma once

// The waiting-for-daemon overlay above every other layer of the window. While the
// daemon is unavailable it dims the window and takes all pointer input; when the
// daemon is there it fades out over 500 ms and lets input through (it stays in place,
// fully transparent).

#include <QWidget>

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

    DaemonUnavailableOverlay(ProviderContainer& providers, QWidget* parent);

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);
    // True while the overlay catches pointer input.
    bool blocking() const { return !testAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void availabilityChanged(bool available);

    qreal m_opacity = 0;
    QVariantAnimation* m_fade = nullptr;
    QWidget* m_box = nullptr;
};

}  // namespace kestrovan
