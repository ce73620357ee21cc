#include "page/index/app_update_screens.h"

#include "common/test_clock.h"
#include "page/index/my_app.h"
#include "services/app_controller.h"
#include "support/api_stand_in.h"
#include "support/fake_windows.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/zip_package.h"
#include "utils/md5.h"
#include "utils/registry.h"
#include "widgets/panel_dialog.h"
#include "widgets/update_app_hot_widget.h"
#include "widgets/update_app_widget.h"

#include <QDir>

#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;
using Json = FakeApiServer::Json;

namespace {

// The update controller's dialogs on the window: the full-update panel while a newer
// version is published, the hot-update panel for a downloaded package, each keeping the
// controller from opening another until it closes.
TEST(AppUpdateScreens, TheControllersDialogsOpenOverThePageUntilTheyClose) {
    Registry::instance().clear();
    TestClock clock;
    ApiStandIn api;
    // The updater a package goes to, a program the client may start.
    FakeWindows windows;
    windows.installTool(api.folders().install() + QStringLiteral("/zeltoUpdater"),
                        QStringLiteral("zelto_network.exe"));
    const QByteArray package = testing_support::zipOf({{"trevasn.dll", "package bytes"}});
    Registry::instance().put<AppUpdateDialogs>(std::make_unique<AppUpdateScreens>());
    AppController controller;
    auto window = std::make_unique<MyApp>(MyApp::Setup{[] { return new QWidget; }, {}});
    window->show();
    window->initState();
    ASSERT_TRUE(Registry::instance().get<AppUpdateDialogs>().hasPage());

    // The panel may appear some time after the check's task has ended, so the lookup is repeated
    // until it is there. On a timeout the result is null, which the callers assert on.
    const auto dialogNamed = [&](const QString& name) {
        PanelDialog* dialog = nullptr;
        waitUntil([&] { return (dialog = window->findChild<PanelDialog*>(name)) != nullptr; });
        return dialog;
    };

    controller.currentVersion.set(QStringLiteral("1.0.5"));  // the stand-in publishes 1.0.6
    ASSERT_TRUE(runTask(controller.onCheckVer(false)));
    PanelDialog* full = dialogNamed(UpdateAppWidget::kDialogName);
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(controller.canShowDialog());
    full->finish();
    ASSERT_TRUE(waitUntil([&] { return controller.canShowDialog(); }));

    // The next day, the same version with a package.
    clock.setNow(clock.now().addDays(1));
    // The running version now equals the published 1.0.6, so no full update is due and the package
    // decides. Its md5Hash is taken from the same bytes that the server hands out.
    controller.currentVersion.set(QStringLiteral("1.0.6"));
    api.server().setFile(QStringLiteral("/files/package.zip"), package);
    api.server().setData(
        QStringLiteral("/api/v2/app_version"),
        {{"version", "1.0.6"},
         {"download_url", QString(api.base() + QStringLiteral("/files/package.zip")).toStdString()},
         {"file_name", "package.zip"},
         {"file_path", api.folders().install().toStdString()},
         {"is_force_update", false},
         {"devices", Json::array()},
         {"md5Hash", md5::ofBytes(package).toStdString()}});
    ASSERT_TRUE(runTask(controller.onCheckVer(false)));
    PanelDialog* hot = dialogNamed(UpdateAppHotWidget::kDialogName);
    ASSERT_NE(hot, nullptr);
    EXPECT_FALSE(controller.canShowDialog());
    hot->finish();
    ASSERT_TRUE(waitUntil([&] { return controller.canShowDialog(); }));

    // The window goes while the dialogs object is still registered, since the next line asks that
    // object whether it has let go of its page.
    window.reset();
    EXPECT_FALSE(Registry::instance().get<AppUpdateDialogs>().hasPage());
    Registry::instance().clear();
}

}  // namespace
