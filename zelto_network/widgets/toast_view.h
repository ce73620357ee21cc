#pragma once

#include "widgets/toast_config.h"

#include <QWidget>

#include <memory>

class ClockAnimation;
class ClockTimer;

// One toast: a rounded card with an emoji, a bold title and the message. It takes no
// input; it fades in, stays for its display time and fades out.
class ToastView : public QWidget {
    Q_OBJECT
public:
    ToastView(ToastConfig config, QString message, QString title, QWidget* host);
    ~ToastView() override;

    const ToastConfig& config() const { return _config; }
    const QString& title() const { return _title; }
    const QString& message() const { return _message; }
    // "✅" for success, "⚠" for every other kind.
    QString icon() const;

signals:
    // The display time has run out and the fade-out has ended.
    void expired();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutInHost();

    ToastConfig _config;
    QString _message;
    QString _title;
    QWidget* _host;
    std::unique_ptr<ClockTimer> _stay;
    ClockAnimation* _fade;
    bool _fadingOut = false;
};
