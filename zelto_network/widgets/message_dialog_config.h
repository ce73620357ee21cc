#pragma once

#include "styles/app_text_styles.h"
#include "widgets/pill_button.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The picture above a message dialog's title.
enum class DialogIconType {
    error,
    success,
    warning,
    info,
    none,
    image,
};

// "DialogIconType.error" and so on.
QString dialogIconTypeText(DialogIconType type);

// How a dialog ended, for the caller that waits for it. `noChoice`: the dialog was
// dismissed from outside, or the request was dropped because another dialog was open.
enum class DialogChoice {
    confirm,
    cancel,
    close,
    noChoice,
};

// Makes one view of the dialog's content inside `parent` when the dialog is built.
using ViewFactory = std::function<QWidget*(QWidget* parent)>;

// What one message dialog shows. Title, message and button labels may be translation
// keys or texts already translated; a text that is no key shows as it is.
struct MessageDialogConfig {
    QString title;
    QString message;
    QString buttonText;
    DialogIconType iconType = DialogIconType::none;
    std::optional<QString> cancelButtonText;  // none: no cancel button
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
    std::function<void()> onClose;
    bool showClose = false;
    int width = 320;
    int radius = 16;                  // the card's corners
    std::optional<int> height;        // none: as high as its content
    std::optional<int> buttonWidth;   // none: the card's full width
    ViewFactory iconWidget;           // the picture of the `image` kind
    QList<ViewFactory> extraContent;  // between the message and the buttons
    ViewFactory footer;               // under the buttons
    std::optional<PillButtonStyle> cancelButtonStyle;
    std::optional<TextStyle> cancelTextStyle;

    // The texts as shown, through the translation lookup.
    QString translatedTitle() const;
    QString translatedMessage() const;
    QString translatedButtonText() const;
    std::optional<QString> translatedCancelButtonText() const;
};
