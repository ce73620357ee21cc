/*
 * Names the icon kinds as text and looks a dialog's labels up through l10n::text on each call,
 * leaving the config's own strings untouched.
 */
#include "widgets/message_dialog_config.h"

#include "l10n/translation.h"

QString dialogIconTypeText(DialogIconType type) {
    switch (type) {
        case DialogIconType::error:
            return QStringLiteral("DialogIconType.error");
        case DialogIconType::success:
            return QStringLiteral("DialogIconType.success");
        case DialogIconType::warning:
            return QStringLiteral("DialogIconType.warning");
        case DialogIconType::info:
            return QStringLiteral("DialogIconType.info");
        case DialogIconType::none:
            return QStringLiteral("DialogIconType.none");
        case DialogIconType::image:
            return QStringLiteral("DialogIconType.image");
    }
    // Reached only by a value outside the listed kinds. The switch has no default, so a compiler
    // can warn when a new kind lacks its case.
    return {};
}

QString MessageDialogConfig::translatedTitle() const { return l10n::text(title); }
QString MessageDialogConfig::translatedMessage() const { return l10n::text(message); }
QString MessageDialogConfig::translatedButtonText() const { return l10n::text(buttonText); }

std::optional<QString> MessageDialogConfig::translatedCancelButtonText() const {
    // An absent label stays absent and is not turned into an empty one.
    if (!cancelButtonText) return std::nullopt;
    return l10n::text(*cancelButtonText);
}
