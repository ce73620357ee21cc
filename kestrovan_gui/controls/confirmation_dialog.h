#pragma once

// A question with two answers: a title row with a close icon (which closes without an
// answer), the body between dividers, then the action button (filled red) and the
// second button (outlined). Square corners. The buttons call their handlers and
// nothing else: a handler closes the dialog when it is done.
//
// The dialog is drawn inside its parent's window, not as a window of its own (which
// would get the desktop's caption and a second close button): a dimmed layer over the
// whole window takes every click, the card sits in its middle, Tab stays among the
// card's controls and Escape closes it like the close icon.

#include <QDialog>

#include <functional>

class QFrame;
class QPushButton;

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
    // `parent`'s window hosts the dialog.
    ConfirmationDialog(const ConfirmationTexts& texts, QWidget* body,
                       std::function<void()> onAction, std::function<void()> onInaction,
                       QWidget* parent);

    QString title() const { return m_title; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* inactionButton() const { return m_inaction; }
    // The white card in the middle of the dimmed window.
    QFrame* card() const { return m_card; }

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QFrame* m_card = nullptr;
    QPushButton* m_action = nullptr;
    QPushButton* m_inaction = nullptr;
};

}  // namespace kestrovan
