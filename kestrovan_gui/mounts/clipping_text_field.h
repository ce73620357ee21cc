#pragma once

// A text field that, while it does not have the focus, shows its text on one line
// shortened in the middle ("C:\Users\…\projects\site"), framed like an input field
// with its validation error. A click on it, or the focus reaching it, turns it into
// the edit field; when the edit field loses the focus it is clipped again.

#include "mounts/spec_input.h"

#include <QWidget>

class QLabel;
class QStackedLayout;

namespace kestrovan {

class ElidedLabel;

class ClippingTextField : public QWidget {
    Q_OBJECT

public:
    explicit ClippingTextField(TextValidator validator, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    bool clipped() const { return m_clipped; }
    // The clipped view's shown text, and the edit field.
    ElidedLabel* clippedView() const { return m_view; }
    SpecInput* editor() const { return m_editor; }

    // The form's check: the validator's error shows in whichever view is up.
    bool validate();
    std::optional<QString> errorText() const;

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setClipped(bool clipped);
    void showError();

    TextValidator m_validator;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_frame = nullptr;
    ElidedLabel* m_view = nullptr;
    QLabel* m_error = nullptr;
    SpecInput* m_editor = nullptr;
    bool m_clipped = true;
    bool m_validated = false;
    std::optional<QString> m_errorText;
};

}  // namespace kestrovan
