/*
 * Asks how many gigabytes to free and runs the caller's action once the user has confirmed. The
 * amount lives in the page state and not in the dialog: an edit is filtered, stored there and
 * checked against the used space, and the field then follows the stored value. The coroutine
 * resumes after the dialog has closed, and the amount is still in the state at that point.
 */
#include "page/setting/free_space_dialog.h"

#include "l10n/translation.h"
#include "page/setting/set_storage_controller.h"
#include "styles/app_text_styles.h"
#include "widgets/app_images.h"
#include "widgets/message_dialog.h"
#include "widgets/text_field_style.h"
#include "widgets/toast_helper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

// Keeps ASCII digits and drops leading zeros, so "0a07.5" becomes "75" and "000" becomes empty. A
// decimal point is removed like any other character, which leaves whole gigabytes.
QString FreeSpaceDialog::filterInput(const QString& typed) {
    QString digits;
    for (const QChar c : typed)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    while (digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
    return digits;
}

// Empty text does not parse as a number and returns early, so clearing the field shows no warning.
// The limit itself is allowed: with 50.5 GB used, 50 passes, while 51 empties the input and shows
// the limit in a toast.
void FreeSpaceDialog::handleInputChange(QWidget* context, SetStoragePageState& state) {
    bool ok = false;
    const qint64 value = state.freeUpInput().toLongLong(&ok);
    if (!ok || value == 0 || static_cast<double>(value) <= state.folderSize()) return;
    state.freeUpInput.set(QString());
    ToastHelper::show(context, ToastConfig::warning(),
                      l10n::text("settings_storage_max_free_space")
                          .replace(QLatin1Char('*'), storage_quota::numberText(state.folderSize()) +
                                                         QStringLiteral("GB")),
                      l10n::text("msg_dialog_error"));
}

int FreeSpaceDialog::heightFor(const AppLocale& locale) {
    // The Chinese texts take an extra line.
    return locale == AppLocale::zhCN() ? 387 : 365;
}

// The pattern includes the spaces around the star, so they are replaced along with it.
QString FreeSpaceDialog::usedSpaceText(double folderSize) {
    return l10n::text("settings_storage_zelto_used_space")
        .replace(QStringLiteral(" * "), storage_quota::numberText(folderSize));
}

// `state` is used by reference until the dialog closes and must live that long. `onConfirm` is
// taken by value, so the coroutine keeps its own copy across the wait.
QCoro::Task<> FreeSpaceDialog::show(QWidget* context, SetStoragePageState& state,
                                    std::function<void()> onConfirm) {
    QPointer<QWidget> view(context);
    MessageDialogConfig config;
    config.iconType = DialogIconType::image;
    config.iconWidget = [](QWidget* parent) -> QWidget* {
        auto* logo = new QLabel(parent);
        logo->setPixmap(
            AppImages::pixmap(QStringLiteral("ic_logo2"), 48, parent->devicePixelRatioF()));
        logo->setAlignment(Qt::AlignCenter);
        return logo;
    };
    config.title = l10n::text("settings_storage_free_space_tip");
    config.message = usedSpaceText(state.folderSize());
    config.buttonText = l10n::text("settings_storage_apply_space_release");
    config.cancelButtonText = l10n::text("cancel");
    config.width = kWidth;
    config.height = heightFor(Translation::instance().activeLocale());
    SetStoragePageState* watched = &state;
    // Cancelling empties the stored amount, because the field is prefilled from it the next time.
    // Confirming leaves it in place.
    config.onCancel = [watched] { watched->freeUpInput.set(QString()); };
    config.extraContent.append([watched, view](QWidget* parent) -> QWidget* {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 8, 0, 8);
        auto* caption = new QLabel(l10n::text("settings_storage_freeing_space_name"), row);
        AppTextStyles::textStyle12white.applyTo(caption);
        auto* field = new QLineEdit(watched->freeUpInput(), row);
        field->setObjectName(QStringLiteral("freeUpField"));
        field->setAlignment(Qt::AlignRight);
        field->setFixedWidth(120);
        field->setFixedHeight(32);
        styleTextField(field);
        auto* unit = new QLabel(QStringLiteral("GB"), row);
        AppTextStyles::textStyle12white.applyTo(unit);
        layout->addWidget(caption);
        layout->addStretch();
        layout->addWidget(field);
        layout->addWidget(unit);
        // `textEdited` fires for the user's edits but not for `setText`, so the correction written
        // by the handler below does not come back through this one. Typing "07" stores "7", and
        // that handler then puts "7" into the field.
        QObject::connect(field, &QLineEdit::textEdited, field,
                         [watched, view](const QString& typed) {
                             watched->freeUpInput.set(filterInput(typed));
                             handleInputChange(view, *watched);
                         });
        QObject::connect(&watched->freeUpInput, &ObservableBase::changed, field, [watched, field] {
            if (field->text() != watched->freeUpInput()) field->setText(watched->freeUpInput());
        });
        return row;
    });
    // The dialog closes before the release is asked for (not as a message dialog's confirm
    // action, which starts while its dialog is still open), so that what the request shows
    // lands on the page.
    auto asking = MessageDialog::show(std::move(config), view);
    const DialogChoice choice = co_await std::move(asking);
    if (choice == DialogChoice::confirm && onConfirm) onConfirm();
}
