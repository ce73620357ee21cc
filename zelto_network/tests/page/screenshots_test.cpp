/*
 * Draws the start-up, dialog, toast, overlay and environment-check views and writes each picture
 * as a PNG into ZELTO_SCREENSHOT_DIR, to be judged by eye; the assertions mainly cover that a
 * picture was saved and what a dismissed question answers. The fixture loads theme and
 * translations, then gives a test a 1400 by 788 window filled by a painted page. A test whose
 * picture depends on the language sets it first, shows its view, usually advances the test clock
 * past the fade, and hands the widget to save(). Dialogs and toasts are dismissed through static
 * calls before the next picture or the end of the test.
 */
#include "page/index/my_app.h"
#include "page/index/splash_screen.h"
#include "page/index/start_up_page.h"

#include "common/test_clock.h"
#include "l10n/translation.h"
#include "page/index/own_folder_refusal.h"
#include "services/global_service.h"
#include "styles/app_theme.h"
#include "support/navigator_host.h"
#include "support/run_task.h"
#include "utils/registry.h"
#include "widgets/dialog_ui_port.h"
#include "widgets/env_check/env_controller.h"
#include "widgets/env_check/environment_monitoring_widget.h"
#include "widgets/loading_indicator.h"
#include "widgets/message_dialog.h"
#include "widgets/toast_helper.h"

#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Pictures of the start-up screen and the shared feedback views, for review.
namespace {

// A stand-in page with some content under the overlays.
class SamplePage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The coordinates are fixed for the 1400 by 788 window: the right card ends at 680 + 680 =
    // 1360 and the wide one at 40 + 1320 = 1360, which leaves the same 40 pixels as on the left.
    // Another window size needs new numbers here.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x11, 0x11, 0x11));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1E, 0x1E, 0x1E));
        painter.drawRoundedRect(QRectF(40, 40, 600, 300), 16, 16);
        painter.drawRoundedRect(QRectF(680, 40, 680, 300), 16, 16);
        painter.drawRoundedRect(QRectF(40, 380, 1320, 360), 16, 16);
        painter.setPen(Qt::white);
        painter.setFont(AppTextStyles::textStyle26.font());
        painter.drawText(QPointF(70, 100), QStringLiteral("Zelto Network 节点"));
    }
};

class Screenshots : public ::testing::Test {
protected:
    // Runs once per suite, so it runs again for EnvCheckScreenshots, which inherits it; mkpath
    // also succeeds when the folder is there already.
    static void SetUpTestSuite() {
        AppTheme::apply();
        testing_support::runTask(Translation::instance().loadTranslations());
        QDir().mkpath(QStringLiteral(ZELTO_SCREENSHOT_DIR));
    }
    void SetUp() override {
        // A fixed size keeps the pictures comparable from run to run and matches the coordinates
        // SamplePage paints at.
        window.setFixedSize(1400, 788);
        auto* layout = new QVBoxLayout(&window);
        // Without margins the page fills the window, so no frame of window background gets into
        // the pictures.
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the page a child of the window, which deletes it.
        layout->addWidget(new SamplePage);
        window.show();
    }
    // Settles first, so that pending work is done before the widget is grabbed. The suffix of
    // `name` chooses the picture format.
    void save(QWidget& widget, const char* name) {
        TestClock::settle();
        const QString path =
            QDir(QStringLiteral(ZELTO_SCREENSHOT_DIR)).filePath(QString::fromLatin1(name));
        // A failed assertion leaves this function but not the calling test, which goes on to its
        // next picture.
        ASSERT_TRUE(widget.grab().save(path)) << path.toStdString();
    }
    // A confirm-and-cancel message dialog of `title`, `message` and `icon`, pictured as
    // `name` once it has faded in; dismissed, it answers no choice.
    void pictureDialog(const QString& title, const QString& message, DialogIconType icon,
                       bool showClose, const char* name) {
        MessageDialogConfig config;
        config.title = title;
        config.message = message;
        config.buttonText = QStringLiteral("confirm");
        config.cancelButtonText = QStringLiteral("cancel");
        config.iconType = icon;
        config.showClose = showClose;
        // The task is kept and not run yet: its answer comes only after the dismissal below, so
        // waiting for it here would never end.
        auto showing = MessageDialog::show(std::move(config), &window);
        // The picture must come after the fade and before the dismissal, hence the order of these
        // three steps.
        clock.advance(300ms);
        save(window, name);
        MessageDialog::dismiss();
        // The dismissed dialog's answer comes through the event loop.
        EXPECT_EQ(testing_support::runTask(std::move(showing)), DialogChoice::noChoice);
    }
    // Declared before the window, so the clock is made first and outlives the window and the views
    // in it.
    TestClock clock;
    QWidget window;
};

TEST_F(Screenshots, Splash) {
    Translation::instance().useLocale(AppLocale::zhCN());
    // The splash is a window of its own, so it needs the size set here; the fixture's window is
    // not in this picture.
    SplashScreen splash({}, {});
    splash.setFixedSize(1400, 788);
    // A fraction between the ends, so that the picture shows progress under way.
    splash.setProgress(0.42);
    splash.show();
    save(splash, "splash.png");
}

// The window during the first start-up phase, before and after a close was asked for: the
// language is not known yet, so both are shown.
TEST_F(Screenshots, StartUp) {
    MyApp app({});
    app.show();
    // Checked before the first picture, which would otherwise show some other phase under this
    // name.
    ASSERT_NE(app.startUpPage(), nullptr);
    save(app, "start_up.png");
    // QWidget::close gives false when the close event was ignored: the window has to stay up, as
    // the second picture is taken of it.
    EXPECT_FALSE(app.close());
    save(app, "start_up_close.png");
}

TEST_F(Screenshots, MessageDialog) {
    Translation::instance().useLocale(AppLocale::zhCN());
    // Chinese and English text with a line break in one dialog, so that a single picture shows
    // both scripts and the line spacing.
    pictureDialog(QStringLiteral("存储节点启动失败"),
                  QStringLiteral("The storage node could not be started.\n请检查网络后重试。"),
                  DialogIconType::warning, true, "dialog.png");
}

// A dialog of no picture: the title keeps its gap below the padding, in both languages.
TEST_F(Screenshots, MessageDialogWithoutPicture) {
    for (const bool chinese : {false, true}) {
        // The language is switched before the dialog is built; the arguments passed below are the
        // same in both rounds but for the file name.
        Translation::instance().useLocale(chinese ? AppLocale::zhCN() : AppLocale::enUS());
        pictureDialog(QStringLiteral("gentleReminder"), QStringLiteral("task_pcdn_tip9"),
                      DialogIconType::none, false,
                      chinese ? "dialog_none_zh.png" : "dialog_none_en.png");
    }
}

// The client cannot have its own folder: one dialog in both languages, since the language
// choice lies in the folder refused.
TEST_F(Screenshots, OwnFolderRefused) {
    const std::unique_ptr<QMessageBox> box = ownFolderRefusalBox(
        QStringLiteral("C:\\ProgramData\\com.example is refused (it is a link)"));
    // Uses show() because exec() would block in its own event loop and leave no chance to take the
    // picture.
    box->show();
    // This is a window of its own, so the test waits until the window system has exposed it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    save(*box, "own_folder_refused.png");
}

TEST_F(Screenshots, Toast) {
    ToastHelper::show(&window, ToastConfig::warning(),
                      QStringLiteral("绑定失败：验证码错误 (code 4001)"), QStringLiteral("Error"));
    clock.advance(250ms);
    save(window, "toast.png");
    // The first toast is not dismissed before this one, so the picture also shows how a new toast
    // takes over from an earlier one.
    ToastHelper::showSuccess(&window, QStringLiteral("Saved"), QStringLiteral("成功"));
    clock.advance(250ms);
    save(window, "toast_success.png");
    ToastHelper::dismiss();
}

// The grey warning of the node controllers (a revenue page without a node id), in both
// languages.
TEST_F(Screenshots, MutedWarningToast) {
    for (const bool chinese : {false, true}) {
        Translation::instance().useLocale(chinese ? AppLocale::zhCN() : AppLocale::enUS());
        // The texts are looked up right here, so the locale has to be switched before this call.
        ToastHelper::show(&window, ToastConfig::mutedWarning(),
                          l10n::text(QStringLiteral("msg_dialog_node_empty")),
                          l10n::text(QStringLiteral("msg_dialog_error")));
        clock.advance(250ms);
        save(window, chinese ? "toast_muted_zh.png" : "toast_muted_en.png");
        // Dismissed within the loop, so the second language starts without the first one's toast.
        ToastHelper::dismiss();
    }
}

// The offer to restart Windows after a fix, with the error icon, in both languages.
TEST_F(Screenshots, RestartQuestion) {
    for (const bool chinese : {false, true}) {
        Translation::instance().useLocale(chinese ? AppLocale::zhCN() : AppLocale::enUS());
        // A fresh host per language. `port` and `asking` are declared after it and so are
        // destroyed before it.
        QWidget host;
        host.setFixedSize(1400, 788);
        testing_support::addNavigator(host, new SamplePage);
        host.show();
        DialogUiPort port;
        auto asking = port.confirm(
            {QStringLiteral("gentleReminder"), QStringLiteral("pcd_task_restartComputer"),
             QStringLiteral("pcd_task_restart"), QStringLiteral("cancel"), UiPort::Icon::error});
        clock.advance(300ms);
        save(host, chinese ? "restart_question_zh.png" : "restart_question_en.png");
        MessageDialog::dismiss();
        // For this yes-or-no question a dismissal counts as no, so closing the dialog does not
        // agree to a restart.
        EXPECT_FALSE(testing_support::runTask(std::move(asking)));
    }
}

TEST_F(Screenshots, LoadingOverlay) {
    Translation::instance().useLocale(AppLocale::enUS());
    // A local object, gone before the fixture's window that it covers.
    LoadingIndicator indicator;
    indicator.show(&window);
    save(window, "overlay.png");
}

// The proxy or VPN warning over a page, in both languages.
TEST_F(Screenshots, ProxyWarning) {
    for (const bool chinese : {false, true}) {
        Translation::instance().useLocale(chinese ? AppLocale::zhCN() : AppLocale::enUS());
        QWidget host;
        host.setFixedSize(1400, 788);
        testing_support::addNavigator(host, new SamplePage);
        host.show();
        DialogUiPort port;
        auto asking = port.proxyWarning();
        clock.advance(300ms);
        save(host, chinese ? "proxy_warning_zh.png" : "proxy_warning_en.png");
        MessageDialog::dismiss();
        // Unlike confirm(), which answers false, this question has a value of its own for a
        // dismissal.
        EXPECT_EQ(testing_support::runTask(std::move(asking)), UiPort::Choice::none);
    }
}

// The environment-check dialog in its moments, in both languages.
struct EnvShot {
    // The start of the file name, to which the test adds "_en.png" or "_zh.png". The parameter
    // list fills this struct by position, so a field moved or inserted in the middle changes the
    // meaning of the rows below.
    const char* name;
    // Also the index of the current step, from 0 to 5. A failed shot needs a value below 5, since
    // the failure is written into steps[passed].
    int passed;                   // steps passed before the current one
    bool failed;                  // the current step failed, with its fix
    bool done;                    // every step passed: the closing line
    // Read only together with `failed`; the texts and `retest` below are then ignored.
    bool agentStillRuns = false;  // the failure is the agent kill's: its reason, no actions
    bool noSteps = false;         // before the run has built its steps
    // The failed step's texts.
    const char* subtitle = "pcd_notInstalled";
    const char* des = "pcd_kestroVanNotFind2";
    const char* txt = "pcd_reinstall";
    // Whether the failed step gets a retry callback besides its action.
    bool retest = true;
};

// The parameter pairs a shot with its language, true for Chinese.
class EnvCheckScreenshots : public Screenshots,
                            public ::testing::WithParamInterface<std::pair<EnvShot, bool>> {};

TEST_P(EnvCheckScreenshots, Dialog) {
    const auto& [shot, chinese] = GetParam();
    Translation::instance().useLocale(chinese ? AppLocale::zhCN() : AppLocale::enUS());
    Registry::instance().clear();
    GlobalService global;
    global.pcdnStatus = PcdnStatus::areaOpen;
    EnvController controller(global);
    // The run's number is kept because reportResult takes it back below to say which run has
    // ended.
    const quint64 run = *controller.beginCheck();
    // Parallel to passedTexts: the same index means the same step, so both lists must keep the
    // same length and order.
    static const QStringList titles{
        QStringLiteral("pcd_virtualBoxCheck"), QStringLiteral("pcd_kestroVanCheck"),
        QStringLiteral("pcd_vmCheck"), QStringLiteral("pcd_lumoraUnlink"),
        QStringLiteral("pcd_systemBootCommand")};
    static const QStringList passedTexts{
        QStringLiteral("pcd_installed"), QStringLiteral("pcd_installed"),
        QStringLiteral("pcd_runningNormally"), QStringLiteral("pcd_runningNormally"),
        QStringLiteral("pcd_task_success")};
    QList<Steps> steps;
    for (int i = 0; i < titles.size(); ++i) {
        Steps step(titles[i]);
        // With passed = 2, steps 0 and 1 become active and successful, while 2 to 4 stay as
        // constructed.
        if (i < shot.passed) {
            step.isActive = true;
            step.status = true;
            step.subtitle = passedTexts[i];
        }
        steps.append(step);
    }
    if (shot.failed && shot.agentStillRuns) {
        Steps& current = steps[shot.passed];
        current.isActive = true;
        current.subtitle = QStringLiteral("pcd_runningFailed");
        current.des = QStringLiteral("pcd_killAgentError");
    } else if (shot.failed) {
        Steps& current = steps[shot.passed];
        current.isActive = true;
        current.subtitle = QString::fromLatin1(shot.subtitle);
        current.des = QString::fromLatin1(shot.des);
        current.txt = QString::fromLatin1(shot.txt);
        // Empty callbacks: the step has its actions set, but nothing is ever tapped here.
        current.onTap = [] {};
        if (shot.retest) current.onRetry = [] {};
    }
    if (shot.noSteps) steps.clear();
    // The list is handed over once it is complete, after any failure has been written or the steps
    // cleared.
    controller.state().steps.set(steps);
    // With all five steps passed this is 5, one past the last index.
    controller.state().currentStep = shot.passed;
    global.pcdnStatus = PcdnStatus::starting;
    // Comes after the steps are in place. The checking and preparing shots report nothing, so
    // their run stays open.
    if (shot.failed) controller.reportResult(run, false, {});
    if (shot.done) controller.reportResult(run, true, {});

    // Declared after `global` and `controller`, so the panel and the view that was given both are
    // destroyed first.
    QWidget panel(&window);
    panel.setObjectName(QStringLiteral("envPanel"));
    panel.setAttribute(Qt::WA_StyledBackground);
    // The selector names the panel alone, so the widgets inside do not inherit the background and
    // the rounded corners.
    panel.setStyleSheet(QStringLiteral("#envPanel{background:#181818;border-radius:16px;}"));
    panel.setFixedWidth(450);
    auto* layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new EnvironmentMonitoringWidget(controller, global, &panel);
    layout->addWidget(view);
    // The height has to be known before the panel is centred: its left edge is (1400 - 450) / 2 =
    // 475.
    panel.adjustSize();
    panel.move((window.width() - panel.width()) / 2, (window.height() - panel.height()) / 2);
    panel.show();
    clock.advance(1000ms);
    const QString name = QString::fromLatin1(shot.name) +
                         (chinese ? QStringLiteral("_zh.png") : QStringLiteral("_en.png"));
    // The temporary byte array lives until the call returns, so the pointer stays valid while
    // save() uses it.
    save(panel, name.toLatin1().constData());
    Registry::instance().clear();
}

// Seven shots in two languages give fourteen pictures. For example {"env_check_checking", 2,
// false, false} with false writes env_check_checking_en.png, with two steps passed and the third
// one current.
INSTANTIATE_TEST_SUITE_P(
    States, EnvCheckScreenshots,
    ::testing::Values(
        std::pair{EnvShot{"env_check_checking", 2, false, false}, false},
        std::pair{EnvShot{"env_check_checking", 2, false, false}, true},
        std::pair{EnvShot{"env_check_failed", 1, true, false}, false},
        std::pair{EnvShot{"env_check_failed", 1, true, false}, true},
        std::pair{EnvShot{"env_check_passed", 5, false, true}, false},
        std::pair{EnvShot{"env_check_passed", 5, false, true}, true},
        // VirtualBox installed, the restart declined: the step waits on it.
        std::pair{EnvShot{"env_check_restart_declined", 0, true, false, false, false,
                          "pcd_installed", "pcd_task_restartPending", "pcd_task_restart"},
                  false},
        std::pair{EnvShot{"env_check_restart_declined", 0, true, false, false, false,
                          "pcd_installed", "pcd_task_restartPending", "pcd_task_restart"},
                  true},
        // The VM manager installed, the restart declined: the restart is what is missing.
        std::pair{
            EnvShot{"env_check_vm_manager_restart", 1, true, false, false, false, "pcd_installed",
                    "pcd_kestroVanRestartPending", "pcd_task_restart", false},
            false},
        std::pair{
            EnvShot{"env_check_vm_manager_restart", 1, true, false, false, false, "pcd_installed",
                    "pcd_kestroVanRestartPending", "pcd_task_restart", false},
            true},
        std::pair{EnvShot{"env_check_agent_still_runs", 0, true, false, true}, false},
        std::pair{EnvShot{"env_check_agent_still_runs", 0, true, false, true}, true},
        std::pair{EnvShot{"env_check_preparing", 0, false, false, false, true}, false},
        std::pair{EnvShot{"env_check_preparing", 0, false, false, false, true}, true}));

}  // namespace
