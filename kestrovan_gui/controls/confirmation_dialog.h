#pragma once

// A question with two answers: a title row with a close icon (which closes without an
// answer), the body between dividers, then the action button (filled red) and the
// second button (outlined). Square corners. The buttons call their handlers and
// nothing else: a handler closes the dialog when it is done.

#include <QDialog>

#include <functional>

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
    ConfirmationDialog(const ConfirmationTexts& texts, QWidget* body,
                       std::function<void()> onAction, std::function<void()> onInaction,
                       QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* inactionButton() const { return m_inaction; }

private:
    QString m_title;
    QPushButton* m_action = nullptr;
    QPushButton* m_inaction = nullptr;
};

}  // namespace kestrovan
