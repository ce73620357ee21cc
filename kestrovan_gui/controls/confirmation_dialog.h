#pragma once

// A question with two answers: a title row with a close icon (which closes without an
// answer), the body between dividers, then the action button (filled red) and the
// second button (outlined). Square corners. The buttons call their handlers and
// nothing else: a handler closes the dialog when it is done.
//
// A frameless surface centred over the window it belongs to, which is dimmed behind it
// while it shows: no native caption, so no second close button. Escape closes it
// without an answer, as the close icon does.

#include <QDialog>
#include <QPointer>

#include <functional>

class QPushButton;

namespace kestrovan {
class ModalBarrier;
}

namespace kestrovan {

struct ConfirmationTexts {
    QString title;
    QString actionText;
    QString inactionText;
    int width = 400;
};

class ConfirmationDialog : public QDialog {
    Q_OBJECT

public:
    ConfirmationDialog(const ConfirmationTexts& texts, QWidget* body,
                       std::function<void()> onAction, std::function<void()> onInaction,
                       QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* inactionButton() const { return m_inaction; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<ModalBarrier> m_barrier;
    QString m_title;
    QPushButton* m_action = nullptr;
    QPushButton* m_inaction = nullptr;
};

}  // namespace kestrovan
