#pragma once

#include <QWidget>

// A layer over the whole window that takes every pointer and key event meant for the
// window's other widgets, so that what it holds is modal. Layers raised above it later
// (another barrier, a toast) keep their input. It follows the window's size.
class ModalBarrier : public QWidget {
    Q_OBJECT
public:
    // `host` is the top-level window the layer covers.
    ModalBarrier(QWidget* host, QColor shade);
    ~ModalBarrier() override;

    QWidget* host() const { return _host; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isInputForOthers(QObject* receiver) const;

    QWidget* _host;
    QColor _shade;
};
