/*
 * Answers the UiPort calls with widgets: message dialogs, toasts, a loading overlay and opened
 * links. The methods that ask something follow one path: fill a MessageDialogConfig, await
 * MessageDialog::show without a context widget, then turn the DialogChoice into the answer type of
 * the port. The node reminder and the proxy warning start from a shared config; the proxy one adds
 * a tooltip hint and a checkbox that writes its preference directly, apart from the returned
 * choice. While it lives, the object also turns refused-program signals into toasts.
 */
#include "widgets/dialog_ui_port.h"

#include "l10n/translation.h"
#include "platform/downloaded_programs.h"
#include "styles/app_colors.h"
#include "utils/console.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "widgets/app_helper.h"
#include "widgets/custom_tooltip.h"
#include "widgets/emoji_text.h"
#include "widgets/loading_indicator.h"
#include "widgets/message_dialog.h"
#include "widgets/text_widget.h"
#include "widgets/toast_helper.h"
#include "widgets/underlined_text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

#include <memory>

// The connection has no receiver object, so Qt would not drop it together with this port; the
// handle is kept for the destructor to do so. The lambda captures nothing and runs directly in the
// thread that emits.
DialogUiPort::DialogUiPort()
    : _programRefusals(QObject::connect(
          &DownloadedPrograms::instance(), &DownloadedPrograms::refused,
          [](const QString& fileName) {
              ToastHelper::show(nullptr, ToastConfig::warning(),
                                l10n::text(QStringLiteral("program_refused")).arg(fileName),
                                l10n::text(QStringLiteral("msg_dialog_error")));
          })) {}

DialogUiPort::~DialogUiPort() { QObject::disconnect(_programRefusals); }

namespace {

// The node's warnings: a large "⚠" above the title, the close cross, 430 wide.
MessageDialogConfig warningSignDialog() {
    MessageDialogConfig config;
    config.iconType = DialogIconType::image;
    config.iconWidget = [](QWidget* parent) -> QWidget* {
        return toEmojiText(QStringLiteral("⚠"), 51, parent);
    };
    config.showClose = true;
    config.width = 430;
    return config;
}

DialogIconType iconOf(UiPort::Icon icon) {
    // There is no default branch, so a compiler that checks enum switches can point out a value
    // added to UiPort::Icon but not mapped here. The return after the switch covers a number
    // outside the enum.
    switch (icon) {
        case UiPort::Icon::error:
            return DialogIconType::error;
        case UiPort::Icon::success:
            return DialogIconType::success;
        case UiPort::Icon::warning:
            return DialogIconType::warning;
        case UiPort::Icon::info:
            return DialogIconType::info;
        case UiPort::Icon::none:
            return DialogIconType::none;
    }
    return DialogIconType::none;
}

}  // namespace

QCoro::Task<bool> DialogUiPort::confirm(Question question) {
    MessageDialogConfig config;
    config.title = question.titleKey;
    config.message = question.messageKey;
    config.buttonText = question.confirmKey;
    config.cancelButtonText = question.cancelKey;
    config.iconType = iconOf(question.icon);
    auto showing = MessageDialog::show(std::move(config), nullptr);
    const DialogChoice choice = co_await std::move(showing);
    // Cancel, the close cross and a dialog that ended without a choice all count as false. The
    // texts above are handed on as keys, not translated here.
    co_return choice == DialogChoice::confirm;
}

std::function<void()> DialogUiPort::showOverlay(const QString& text) {
    // Shared because std::function needs a copyable callable; the returned closure and its copies
    // keep the indicator alive until the last of them goes.
    auto indicator = std::make_shared<LoadingIndicator>();
    if (!indicator->showWithGet(text))
        printToConsole(QStringLiteral("no window to show the overlay in: ") + text);
    // Returned even when no window was found, so that the caller gets something to call in both
    // cases.
    return [indicator] { indicator->hide(); };
}

void DialogUiPort::warningToast(const QString& messageKey, const QString& titleKey) {
    ToastHelper::showMutedWarning(nullptr, messageKey, titleKey);
}

QCoro::Task<UiPort::ReminderAnswer> DialogUiPort::nodeServiceReminder() {
    MessageDialogConfig config = warningSignDialog();
    // The title and the buttons stay keys, but the message is put together from two translations:
    // the second takes the place of "@@" in the first.
    config.title = QStringLiteral("run_vpn_tip7");
    config.message = l10n::text(QStringLiteral("run_vpn_tip8"))
                         .replace(QStringLiteral("@@"), l10n::text(QStringLiteral("run_vpn_tip9")));
    config.buttonText = QStringLiteral("run_vpn_btn3");
    config.cancelButtonText = QStringLiteral("run_vpn_btn4");
    TextStyle label;
    label.size = 13;
    label.color = AppColors::accent;
    config.cancelButtonStyle = PillButtonStyle::accentOutline(label);
    config.cancelTextStyle = label;
    auto showing = MessageDialog::show(std::move(config), nullptr);
    const DialogChoice choice = co_await std::move(showing);
    if (choice == DialogChoice::confirm) co_return ReminderAnswer::openNodePage;
    // The cancel button is a second action here, not a refusal; the close cross or a dialog that
    // ended without a choice gives closed.
    if (choice == DialogChoice::cancel) co_return ReminderAnswer::viewOpenRegions;
    co_return ReminderAnswer::closed;
}

void DialogUiPort::openLink(const QString& url) { AppHelper::openUrl(url); }

namespace {

UiPort::Choice choiceOf(DialogChoice choice) {
    switch (choice) {
        case DialogChoice::confirm:
            return UiPort::Choice::confirm;
        case DialogChoice::cancel:
            return UiPort::Choice::cancel;
        case DialogChoice::close:
            return UiPort::Choice::close;
        case DialogChoice::noChoice:
            return UiPort::Choice::none;
    }
    return UiPort::Choice::none;
}

}  // namespace

QCoro::Task<UiPort::Choice> DialogUiPort::showMessage(Message message) {
    MessageDialogConfig config;
    config.iconType = iconOf(message.icon);
    // The strings are moved out of `message`, so its texts must not be read after these lines.
    config.title = std::move(message.title);
    config.message = std::move(message.message);
    config.buttonText = std::move(message.confirmKey);
    config.cancelButtonText = std::move(message.cancelKey);
    auto showing = MessageDialog::show(std::move(config), nullptr);
    const DialogChoice choice = co_await std::move(showing);
    co_return choiceOf(choice);
}

void DialogUiPort::dismissMessage() { MessageDialog::dismiss(); }

namespace {

// "Why does this matter?", small, green and underlined: tapped, it shows the reason above
// itself for 3 seconds.
QWidget* proxyHint(QWidget* parent) {
    // Made without a parent: the CustomTooltip below puts it into its own layout and so becomes
    // its owner.
    auto* text =
        new UnderlinedText(l10n::text(QStringLiteral("run_vpn_tip4")),
                           TextWidget::textStyle(AppColors::hintGreen), AppColors::hintGreen);
    text->setCursor(Qt::PointingHandCursor);
    CustomTooltip::Options reason;
    reason.message = l10n::text(QStringLiteral("run_vpn_tip5"));
    reason.preferredDirection = CustomTooltip::Direction::up;
    // Replaces the default of 1.5 s for clicks; a pointer entering the text opens the bubble too,
    // through CustomTooltip's event filter.
    reason.shownAfterClick = std::chrono::seconds(3);
    // Centred at its own width, so that the line runs under the text only.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* hint = new CustomTooltip(text, std::move(reason), row);
    hint->setObjectName(QStringLiteral("proxyHint"));
    hint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addStretch();
    layout->addWidget(hint);
    layout->addStretch();
    return row;
}

// "Don't remind me again", stored at every change.
QWidget* remindAgainRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* box = new QCheckBox(l10n::text(QStringLiteral("run_vpn_tip6")), row);
    box->setObjectName(QStringLiteral("checkVpm"));
    box->setChecked(false);
    TextStyle style;
    style.size = 12;
    style.color = QColor(0xCC, 0xCC, 0xCC);
    style.applyTo(box);
    // The box starts clear whatever is stored, and since it is connected after setChecked,
    // building the row writes nothing. Ticking it and then cancelling the dialog still leaves true
    // stored.
    QObject::connect(box, &QCheckBox::toggled, box, [](bool checked) {
        PreferencesHelper::setBool(QString::fromLatin1(Prefs::checkVpm.key), checked);
    });
    layout->addStretch();
    layout->addWidget(box);
    layout->addStretch();
    return row;
}

}  // namespace

QCoro::Task<UiPort::Choice> DialogUiPort::proxyWarning() {
    MessageDialogConfig config = warningSignDialog();
    config.title = QStringLiteral("run_vpn_tip2");
    config.message = QStringLiteral("run_vpn_tip");
    config.buttonText = QStringLiteral("run_vpn_btn1");
    config.cancelButtonText = QStringLiteral("run_vpn_btn2");
    // Builders rather than finished widgets: each gets its parent as an argument when it is
    // called, so no widget has to exist before the dialog does.
    config.extraContent = {&proxyHint};
    config.footer = &remindAgainRow;
    auto showing = MessageDialog::show(std::move(config), nullptr);
    const DialogChoice choice = co_await std::move(showing);
    co_return choiceOf(choice);
}
