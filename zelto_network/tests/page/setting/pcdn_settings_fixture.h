#pragma once

#include "page/setting/set_pcdn_controller.h"
#include "page/setting/set_pcdn_page.h"

#include "common/test_clock.h"
#include "l10n/translation.h"
#include "services/global_service.h"
#include "support/api_stand_in.h"
#include "support/dialog_answers.h"
#include "support/fake_windows.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/translated_text.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/toast_helper.h"
#include "widgets/toast_view.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// The PCDN settings tab of one test: the maker's servers (the location), the Windows
// stand-ins (the VM manager's client, the host-limits script, PsExec and VirtualBox),
// the real scanner over a work folder that names the node VM, and the tab in a window.
namespace pcdn_testing {

using namespace std::chrono_literals;
using set_pcdn::SaveTag;
using testing_support::tr;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

inline const QString kVm = QStringLiteral("lumora-tobrane");

class PcdnSettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Registry::instance().clear();
        ASSERT_TRUE(testing_support::runTask(Translation::instance().loadTranslations()).isEmpty());
        Translation::instance().useLocale(AppLocale::enUS());
        global = &Registry::instance().put(std::make_unique<GlobalService>());
        // VirtualBox's tool lies where its install record says (the stand-ins' folder); PsExec
        // runs in the stand-ins' System32.
        qputenv("ProgramFiles", (fake.root() + QStringLiteral("/Program Files")).toUtf8());
        fake.installTool(api.folders().install(), QStringLiteral("get-systemInfo.bat"));
        fake.installTool(api.workFolder() + QStringLiteral("/PSTools"),
                         QStringLiteral("psexec.exe"));
        QFile::copy(QStringLiteral(PELLISK_PROGRAM),
                    api.workFolder() + QStringLiteral("/pellisk.exe"));
        addVm(kVm, "6", "8G", "80G");
        window.setFixedSize(1400, 788);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(30, 30, 30, 30);
        window.show();
    }
    void TearDown() override {
        // No reading outlives the test's clock: hanging commands reach their limits.
        const auto settled = [&] { return !state().isLoading() && saves >= savesStarted; };
        for (int i = 0; i < 8 && !settled(); ++i) {
            clock.advance(121s);
            waitUntil(settled, 2000);
        }
        ToastHelper::dismiss();
        delete page;
        Registry::instance().clear();
        qunsetenv("ProgramFiles");
    }

    // A VM of the VM manager that the agent's batch scripts name, so the scanner finds it.
    void addVm(const QString& name, const char* cpus, const char* memory, const char* disk) {
        fake.addVm(name, QStringLiteral("Running"));
        fake.writeState(
            QStringLiteral("vms/") + name + QStringLiteral(".json"),
            Json{{"state", "Running"}, {"cpus", cpus}, {"memory", memory}, {"disk", disk}});
        QDir().mkpath(api.workFolder() + QStringLiteral("/apps"));
        QFile script(api.workFolder() + QStringLiteral("/apps/") + name + QStringLiteral(".bat"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("set \"VM_NAME=" + name.toUtf8() + "\"\r\n");
    }
    void removeVmScripts() { QDir(api.workFolder() + QStringLiteral("/apps")).removeRecursively(); }
    Json vm(const QString& name = kVm) const {
        return fake.readState(QStringLiteral("vms/") + name + QStringLiteral(".json"));
    }

    SetPcdnController& controller() { return SetPcdnController::find(); }
    SetPcdnState& state() { return controller().state(); }

    // Shows the tab (a new page, as the settings shell builds one) and waits for its reading.
    void showPage() {
        delete page;
        const int before = readings;
        page = new SetPcdnPage;
        follow();
        window.layout()->addWidget(page);
        page->show();
        ASSERT_TRUE(waitUntil([&] { return readings > before; }, 20000));
        fake.clearCalls();
    }
    void follow() {
        if (connected) return;
        connected = true;
        QObject::connect(&controller(), &SetPcdnController::readingEnded, &window,
                         [this] { ++readings; });
        QObject::connect(&controller(), &SetPcdnController::saveEnded, &window,
                         [this] { ++saves; });
    }
    // Types `text` into a card's field and presses its save button, like the user.
    void typeAndSave(SaveTag tag, const QString& text) {
        QLineEdit* field = page->field(tag);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        ++savesStarted;
        QTest::mouseClick(page->saveButton(tag), Qt::LeftButton);
    }
    // Saves and waits for the save to end.
    void save(SaveTag tag, const QString& text) {
        const int before = saves;
        typeAndSave(tag, text);
        ASSERT_TRUE(waitUntil([&] { return saves > before; }, 20000)) << text.toStdString();
    }
    // Waits until the command that begins with `line` has started (its time limit runs from
    // before its start), then moves the clock on by `by`.
    void passOnceStarted(const QString& line, std::chrono::seconds by) {
        ASSERT_TRUE(waitUntil([&] {
            for (const QString& started : fake.commandLines())
                if (started.startsWith(line)) return true;
            return false;
        })) << line.toStdString();
        clock.advance(by);
    }
    static QString toastText() {
        ToastView* toast = ToastHelper::current();
        return toast ? toast->message() : QString();
    }
    static QString toastTitle() {
        ToastView* toast = ToastHelper::current();
        return toast ? toast->title() : QString();
    }
    // The command lines of the VM manager's client and of PsExec, in order.
    QStringList vmCommands() const {
        QStringList lines;
        for (const QString& line : fake.commandLines())
            if (line.startsWith(QStringLiteral("kestrovan ")) ||
                line.startsWith(QStringLiteral("psexec.exe ")))
                lines << line;
        return lines;
    }

    TestClock clock;
    ApiStandIn api;
    FakeWindows fake;
    LogCapture logs;
    QWidget window;
    testing_support::DialogAnswers dialogAnswers;
    GlobalService* global = nullptr;
    SetPcdnPage* page = nullptr;
    int readings = 0;
    int saves = 0;
    int savesStarted = 0;
    bool connected = false;
};

}  // namespace pcdn_testing
