#pragma once

#include "channelService/native_app.h"
#include "common/test_clock.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/storage_stand_in.h"
#include "support/api_stand_in.h"
#include "support/dialog_answers.h"
#include "support/fake_windows.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "utils/observable.h"
#include "utils/registry.h"
#include "widgets/link_recorder.h"
#include "widgets/message_dialog.h"
#include "widgets/update_facts.h"

#include <QFile>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

// The update panels' surroundings: the maker's servers with the installer package, the
// storage library stand-in, the Windows stand-ins that record the installer and the
// updater, the test clock, a window, the update check's facts and the process end caught.
class UpdateFixture : public ::testing::Test {
protected:
    static inline const QString kPackagePath = QStringLiteral("/packages/zelto-setup.exe");

    void SetUp() override {
        Registry::instance().clear();
        Registry::instance().put(std::make_unique<GlobalService>());
        ASSERT_TRUE(api.folders().copyShippedConfig());
        testing_support::runTask(DaemonService().loadDaemonConfig());
        NativeApp::setProcessEnd([this](int code) { exitCode = code; });
        window.resize(1400, 788);
        window.show();
        QFile program(FakeWindows::program());
        ASSERT_TRUE(program.open(QIODevice::ReadOnly));
        package = program.readAll();
        api.server().setFile(kPackagePath, package);
        data.cid = QStringLiteral("bafy-setup-123");
        data.url = QStringLiteral("https://zelto.example/download");
        data.downloadUrl = api.base() + kPackagePath;
    }
    void TearDown() override {
        MessageDialog::dismiss();
        NativeApp::setProcessEnd({});
        testing_support::libraryIdle(testing_support::libraryWorker());
        Registry::instance().clear();
    }

    UpdateFacts facts() {
        return {&local, &latest, &hasNew, [this] { return std::optional<AppUpdateData>(data); }};
    }
    QString installerPath() const {
        return api.folders().appSupport() + QStringLiteral("/installer/1.2.3_zelto.exe");
    }
    // The library's download fails at once, so the HTTPS fall-back runs.
    void failLibraryDownload() const {
        library.setRules({{"downloadProgress", {{"code", -988}, {"msg", "download failed"}}}});
    }
    // The plain-text log's update lines, without their time and level.
    static QStringList updateLines() {
        QStringList lines;
        for (const QString& line : LogCapture::plainTextLines()) {
            const qsizetype at = line.indexOf(QStringLiteral("UpdateApp"));
            if (at >= 0) lines << line.mid(at);
        }
        return lines;
    }
    // Runs the loop and the library's calls, moving the clock in 100 ms steps, until `done`.
    bool driveUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return testing_support::driveUntil(clock, library, done, limit).finished;
    }

    ApiStandIn api;
    TestClock clock;
    TrevasnStandIn library{api.folders().install()};
    FakeWindows windows;
    LinkRecorder links;
    QWidget window;
    testing_support::DialogAnswers dialogAnswers;
    Observable<QString> local{QStringLiteral("1.0.0")};
    Observable<QString> latest{QStringLiteral("1.2.3")};
    Observable<bool> hasNew{true};
    AppUpdateData data;
    QByteArray package;
    std::optional<int> exitCode;
};
