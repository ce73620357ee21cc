/*
 * Runs DialogUiPort's questions and toasts against scripted dialogs and checks both the answer the
 * port returns and the configuration it showed. For a question, a test queues a choice with
 * answerNext, runs the port's task to its result with runTask, then reads the dialog's
 * configuration from lastAnswered. Toasts are read back through ToastHelper::current(), which is
 * shared by the whole process, so the tests dismiss what they raise. Translation and
 * DownloadedPrograms are process-wide too; tests that compare English wording or edit a translated
 * text first load the translations and select US English.
 */
#include "widgets/dialog_ui_port.h"

#include "widgets/custom_tooltip.h"
#include "widgets/underlined_text.h"

#include "common/test_clock.h"
#include "l10n/translation.h"
#include "platform/downloaded_programs.h"
#include "styles/app_colors.h"
#include "support/dialog_answers.h"
#include "support/navigator_host.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "widgets/message_dialog.h"
#include "widgets/text_widget.h"
#include "widgets/toast_helper.h"
#include "widgets/toast_view.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

// One case of the reminder: the choice fed to the dialog and the answer the port must turn it
// into.
struct ReminderRow {
    DialogChoice choice;
    UiPort::ReminderAnswer answer;
};

TEST(DialogUiPort, TheNodeReminderIsTheWarningDialogWithItsTwoWaysOut) {
    testing_support::DialogAnswers dialogAnswers;
    ASSERT_TRUE(runTask(Translation::instance().loadTranslations()).isEmpty());
    Translation::instance().useLocale(AppLocale::enUS());
    DialogUiPort port;
    // Closing is an answer of its own here, so a caller can tell a dismissed reminder from the
    // cancel button, which means viewing the open regions.
    for (const ReminderRow& row :
         {ReminderRow{DialogChoice::confirm, UiPort::ReminderAnswer::openNodePage},
          ReminderRow{DialogChoice::cancel, UiPort::ReminderAnswer::viewOpenRegions},
          ReminderRow{DialogChoice::close, UiPort::ReminderAnswer::closed}}) {
        // Queued before the task is started, because runTask comes back with the finished answer
        // and leaves no moment in between to press a button.
        dialogAnswers.answerNext(row.choice);
        EXPECT_EQ(runTask(port.nodeServiceReminder()), row.answer);
    }
    // This is the configuration of the loop's last pass, the one answered with close.
    const MessageDialogConfig& shown = dialogAnswers.lastAnswered();
    EXPECT_EQ(shown.iconType, DialogIconType::image);
    EXPECT_TRUE(shown.iconWidget);
    EXPECT_TRUE(shown.showClose);
    EXPECT_EQ(shown.width, 430);
    // The title and the buttons are handed over as translation keys, while the message below is
    // already translated text, since part of it has to be filled in first.
    EXPECT_EQ(shown.title, QStringLiteral("run_vpn_tip7"));
    const QString message = l10n::text(QStringLiteral("run_vpn_tip8"));
    // Without the marker the replace below would change nothing, and the comparison would no
    // longer prove that the second text is inserted.
    ASSERT_TRUE(message.contains(QStringLiteral("@@")));
    EXPECT_EQ(shown.message, QString(message).replace(QStringLiteral("@@"),
                                                      l10n::text(QStringLiteral("run_vpn_tip9"))));
    EXPECT_EQ(shown.buttonText, QStringLiteral("run_vpn_btn3"));
    EXPECT_EQ(shown.cancelButtonText, QStringLiteral("run_vpn_btn4"));
    // The two checks below dereference the optional, so an empty one has to end the test here.
    ASSERT_TRUE(shown.cancelButtonStyle.has_value());
    EXPECT_EQ(shown.cancelButtonStyle->borderColor, AppColors::accent);
    EXPECT_EQ(shown.cancelButtonStyle->label.size, 13);
}

TEST(DialogUiPort, AQuestionShowsTheIconItAsksFor) {
    testing_support::DialogAnswers dialogAnswers;
    DialogUiPort port;
    for (const auto& [icon, shown] : {std::pair{UiPort::Icon::warning, DialogIconType::warning},
                                      std::pair{UiPort::Icon::error, DialogIconType::error}}) {
        // Cancel makes confirm() answer false; the icon is what varies between the two passes.
        dialogAnswers.answerNext(DialogChoice::cancel);
        UiPort::Question question{QStringLiteral("gentleReminder"), QStringLiteral("msg"),
                                  QStringLiteral("confirm"), QStringLiteral("cancel")};
        question.icon = icon;
        EXPECT_FALSE(runTask(port.confirm(question)));
        EXPECT_EQ(dialogAnswers.lastAnswered().iconType, shown);
    }
    // Without a word about it, a question is a warning.
    EXPECT_EQ(UiPort::Question{}.icon, UiPort::Icon::warning);
}

TEST(DialogUiPort, AWarningToastIsTranslatedAndStaysFiveSeconds) {
    // warningToast takes no window, so the test provides a visible one with a navigator before the
    // port is asked for a toast.
    QWidget window;
    window.resize(800, 600);
    testing_support::addNavigator(window);
    window.show();
    DialogUiPort port;
    port.warningToast(QStringLiteral("run_pcdn_net_tip"), QStringLiteral("gentleReminder"));
    ToastView* toast = ToastHelper::current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->config().duration, std::chrono::milliseconds(5000));
    // The node controllers' warnings are the grey ones.
    EXPECT_EQ(toast->config().primaryColor, QColor(0x9D, 0x9D, 0x9C));
    EXPECT_EQ(toast->config().type, ToastType::warning);
    // Expected and shown text go through the same lookup, so this holds whatever locale is
    // selected.
    EXPECT_EQ(toast->message(), l10n::text(QStringLiteral("run_pcdn_net_tip")));
    EXPECT_EQ(toast->title(), l10n::text(QStringLiteral("gentleReminder")));
    ToastHelper::dismiss();
}

TEST(DialogUiPort, ARefusedDownloadedProgramIsAWarningToastNamingTheFile) {
    ASSERT_TRUE(runTask(Translation::instance().loadTranslations()).isEmpty());
    Translation::instance().useLocale(AppLocale::enUS());
    QWidget window;
    window.resize(800, 600);
    testing_support::addNavigator(window);
    window.show();
    {
        // The inner block ends the port's life before the second signal. DownloadedPrograms is a
        // singleton and outlives it, so a connection that stayed behind would show up as a toast.
        DialogUiPort port;
        emit DownloadedPrograms::instance().refused(QStringLiteral("psexec.exe"));
        ToastView* toast = ToastHelper::current();
        ASSERT_NE(toast, nullptr);
        // Compared with literal English, which is why the locale is fixed above. The file name
        // from the signal opens the sentence.
        EXPECT_EQ(toast->message(),
                  QStringLiteral("psexec.exe failed its signature check and was not started"));
        EXPECT_EQ(toast->title(), l10n::text(QStringLiteral("msg_dialog_error")));
        ToastHelper::dismiss();
    }
    // A port that is gone shows nothing.
    emit DownloadedPrograms::instance().refused(QStringLiteral("agent.exe"));
    // The first toast was dismissed inside the block, so a toast found here could come from the
    // second signal alone.
    EXPECT_EQ(ToastHelper::current(), nullptr);
}

TEST(DialogUiPort, TheProxyWarningHasItsHintAndStoresTheNoReminderBoxAtEachChange) {
    using namespace std::chrono_literals;
    TestClock clock;
    ASSERT_TRUE(runTask(Translation::instance().loadTranslations()).isEmpty());
    Translation::instance().useLocale(AppLocale::enUS());
    TempFolders folders;
    // Preferences must be ready before the footer's box is clicked, because each click stores
    // Prefs::checkVpm and the test reads it back.
    ASSERT_TRUE(PreferencesHelper::init().has_value());
    testing_support::DialogAnswers dialogAnswers;
    DialogUiPort port;
    // Unlike confirm(), which answers with a bool, the proxy warning keeps cancel and close apart.
    for (const auto& [choice, answer] : {std::pair{DialogChoice::confirm, UiPort::Choice::confirm},
                                         std::pair{DialogChoice::cancel, UiPort::Choice::cancel},
                                         std::pair{DialogChoice::close, UiPort::Choice::close}}) {
        dialogAnswers.answerNext(choice);
        EXPECT_EQ(runTask(port.proxyWarning()), answer);
    }
    const MessageDialogConfig& shown = dialogAnswers.lastAnswered();
    EXPECT_EQ(shown.iconType, DialogIconType::image);
    EXPECT_TRUE(shown.iconWidget);
    EXPECT_TRUE(shown.showClose);
    EXPECT_EQ(shown.width, 430);
    EXPECT_EQ(shown.title, QStringLiteral("run_vpn_tip2"));
    EXPECT_EQ(shown.message, QStringLiteral("run_vpn_tip"));
    EXPECT_EQ(shown.buttonText, QStringLiteral("run_vpn_btn1"));
    EXPECT_EQ(shown.cancelButtonText, QStringLiteral("run_vpn_btn2"));

    // The extra content and the footer are builder functions that take a parent. This widget plays
    // the dialog's card at the same 430 width, so they can be built and clicked after the dialogs
    // are gone.
    QWidget host;
    host.resize(430, 300);
    ASSERT_EQ(shown.extraContent.size(), 1);
    QWidget* extra = shown.extraContent.front()(&host);
    extra->setGeometry(0, 100, 430, extra->sizeHint().height());  // as the card lays it out
    auto* hint = extra->findChild<CustomTooltip*>(QStringLiteral("proxyHint"));
    ASSERT_NE(hint, nullptr);
    auto* text = hint->findChild<UnderlinedText*>();
    ASSERT_NE(text, nullptr);
    // The "why" text is the small text in green, underlined; tapped, it gives the reason
    // above itself for 3 seconds.
    EXPECT_EQ(text->style().styleSheet(), TextWidget::textStyle(AppColors::hintGreen).styleSheet());
    EXPECT_EQ(hint->options().message, l10n::text(QStringLiteral("run_vpn_tip5")));
    EXPECT_EQ(hint->options().preferredDirection, CustomTooltip::Direction::up);
    host.show();
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_TRUE(hint->isBubbleOpen());
    // 2900 ms and then 100 ms more make exactly 3000: still open just before the limit, closed on
    // reaching it.
    clock.advance(2900ms);
    EXPECT_TRUE(hint->isBubbleOpen());
    clock.advance(100ms);
    EXPECT_FALSE(hint->isBubbleOpen());
    ASSERT_TRUE(shown.footer);
    auto* box = shown.footer(&host)->findChild<QCheckBox*>(QStringLiteral("checkVpm"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), l10n::text(QStringLiteral("run_vpn_tip6")));
    EXPECT_FALSE(box->isChecked());
    // The box is clicked twice with no dialog answer in between, so the value has to be stored by
    // the toggle itself: true when checked, false again when cleared.
    box->click();
    EXPECT_TRUE(PreferencesHelper::value(Prefs::checkVpm));
    box->click();
    EXPECT_FALSE(PreferencesHelper::value(Prefs::checkVpm));
}

}  // namespace
