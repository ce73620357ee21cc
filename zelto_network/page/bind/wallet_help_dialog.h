#pragma once

#include "widgets/modal_barrier.h"

#include <functional>

class QLabel;

// A wallet help dialog of the bound page: a dark rounded 400 by 250 panel over a shaded
// window with a title, a body, a tip that ends in a link (one paragraph), and a close icon. A tap
// outside the panel or on the close icon closes it; the link closes it and then runs `onLink`.
class WalletHelpDialog : public ModalBarrier {
    Q_OBJECT
public:
    struct Texts {
        QString titleKey;
        QString bodyKey;
        QString tipKey;
        QString linkKey;
    };
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 250;

    // Opens the dialog over the window of `context`; null when there is no window.
    static WalletHelpDialog* open(QWidget* context, const Texts& texts,
                                  std::function<void()> onLink);

    QWidget* panel() const { return _panel; }
    // The tip, its link last.
    QLabel* tip() const { return _tip; }
    QWidget* closeButton() const { return _close; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WalletHelpDialog(QWidget* host, const Texts& texts, std::function<void()> onLink);
    void close();

    QWidget* _panel;
    QLabel* _tip;
    QWidget* _close;
};
