#include "widgets/dialog_ui_port.h"

#include "l10n/translation.h"
#include "styles/app_colors.h"
#include "support/run_task.h"
#include "widgets/app_navigator.h"
#include "widgets/message_dialog.h"
#include "widgets/toast_helper.h"
#include "widgets/toast_view.h"

#include <QWidget>

#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

struct ReminderRow {
    DialogChoice choice;
    UiPort::ReminderAnswer answer;
};

TEST(DialogUiPort, TheNodeReminderIsTheWarningDialogWithItsTwoWaysOut) {
    ASSERT_TRUE(runTask(Translation::instance().loadTranslations()).isEmpty());
    Translation::instance().useLocale(AppLocale::enUS());
    DialogUiPort port;
    for (const ReminderRow& row :
         {ReminderRow{DialogChoice::confirm, UiPort::ReminderAnswer::openNodePage},
          ReminderRow{DialogChoice::cancel, UiPort::ReminderAnswer::viewOpenRegions},
          ReminderRow{DialogChoice::close, UiPort::ReminderAnswer::closed}}) {
        MessageDialog::setNextAnswer(row.choice);
        EXPECT_EQ(runTask(port.nodeServiceReminder()), row.answer);
    }
    const MessageDialogConfig& shown = MessageDialog::lastScripted();
    EXPECT_EQ(shown.iconType, DialogIconType::image);
    EXPECT_TRUE(shown.iconWidget);
    EXPECT_TRUE(shown.showClose);
    EXPECT_EQ(shown.width, 430);
    EXPECT_EQ(shown.title, QStringLiteral("run_vpn_tip7"));
    const QString message = l10n::text(QStringLiteral("run_vpn_tip8"));
    ASSERT_TRUE(message.contains(QStringLiteral("@@")));
    EXPECT_EQ(shown.message, QString(message).replace(QStringLiteral("@@"),
                                                      l10n::text(QStringLiteral("run_vpn_tip9"))));
    EXPECT_EQ(shown.buttonText, QStringLiteral("run_vpn_btn3"));
    EXPECT_EQ(shown.cancelButtonText, QStringLiteral("run_vpn_btn4"));
    ASSERT_TRUE(shown.cancelButtonStyle.has_value());
    EXPECT_EQ(shown.cancelButtonStyle->borderColor, AppColors::accent);
    EXPECT_EQ(shown.cancelButtonStyle->label.size, 13);
}

TEST(DialogUiPort, AWarningToastIsTranslatedAndStaysFiveSeconds) {
    QWidget window;
    window.resize(800, 600);
    auto* navigator = new AppNavigator(&window);
    navigator->setGeometry(window.rect());
    navigator->push(new QWidget);
    window.show();
    DialogUiPort port;
    port.warningToast(QStringLiteral("run_pcdn_net_tip"), QStringLiteral("gentleReminder"));
    ToastView* toast = ToastHelper::current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->config().duration, std::chrono::milliseconds(5000));
    EXPECT_EQ(toast->message(), l10n::text(QStringLiteral("run_pcdn_net_tip")));
    EXPECT_EQ(toast->title(), l10n::text(QStringLiteral("gentleReminder")));
    ToastHelper::dismiss();
}

}  // namespace
