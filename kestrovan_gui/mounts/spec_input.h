#pragma once

// A labelled text field of a form: an optional label (black, text size 16) with 8
// pixels below it, then the field (the hint shown while it is empty, the caption
// below it at all times, in at most three lines), all in a box of the given width. The
// owning form asks it to `validate` (the validator's error shows between the field and
// the caption, and from then on follows each edit) and then to `save` (the save callback gets the
// text).

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace kestrovan {

// The error text of a field's value, or nothing when it is valid.
using TextValidator = std::function<std::optional<QString>(const QString&)>;

class SpecInput : public QWidget {
    Q_OBJECT

public:
    struct Fields {
        bool autofocus = false;
        std::optional<QString> caption;
        std::optional<QString> hintText;
        std::optional<QString> label;
        std::function<void(const QString&)> onSaved;
        TextValidator validator;
        double width = 360;
    };

    explicit SpecInput(Fields fields, QWidget* parent = nullptr);

    // The text and the keyboard focus of the field.
    QLineEdit* field() const { return m_field; }
    QString text() const;
    void setText(const QString& text);
    void setHintText(const QString& hint);

    // Runs the validator and shows its error; true when the text is valid.
    bool validate();
    // Hands the text to the save callback.
    void save();
    // The error shown under the field, if any.
    std::optional<QString> errorText() const;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showError(const std::optional<QString>& error);

    Fields m_fields;
    QLabel* m_label = nullptr;
    QLineEdit* m_field = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_error = nullptr;
    bool m_validated = false;
    bool m_focusedOnce = false;
};

}  // namespace kestrovan
