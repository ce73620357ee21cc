#pragma once

#include <QWidget>

// A layer over the whole window that takes every pointer and key event meant for the
// window's other widgets, so that what it holds is modal. Layers raised above it later
// (another barrier, a toast) keep their input. It follows the window's size.
//
// A modal always offers a way out: what it holds shows content and a close control, and
// Escape anywhere in the window below a layer above it asks for the same way out
// (`wayOutRequested`, taken only when the modal listens to it), which the modal answers as
// its close control does (it may refuse and say why). A layer that only shows a flow's progress
// ends with that flow instead.
class ModalBarrier : public QWidget {
    Q_OBJECT
public:
    // `host` is the top-level window the layer covers.
    ModalBarrier(QWidget* host, QColor shade);
    ~ModalBarrier() override;

    QWidget* host() const { return _host; }

signals:
    void wayOutRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isInputForOthers(QObject* receiver) const;
    bool isInputForThisOrBelow(QObject* receiver) const;

    QWidget* _host;
    QColor _shade;
};
