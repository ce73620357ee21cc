#pragma once

// Shared by the instance screens' tests: the stand-in daemon with a small set of
// instances, a container whose daemon client talks to it, the poll on the test clock
// (each `poll()` is one more round), the stand-in native library for size texts, and
// the texts of the notifications posted.

#include "common/test_clock.h"
#include "ffi.h"
#include "grpc_test_support.h"
#include "notifications/notifications_state.h"
#include "providers.h"
#include "settings/client_settings.h"
#include "shell/sidebar_state.h"
#include "vm_providers.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <memory>

namespace kestrovan::test {

using namespace std::chrono_literals;

// alpha runs (1.5 GiB of 4 GiB used, three addresses), beta is stopped, gamma is
// suspended; the host has 4 cores, 8 GiB and 100 GiB free.
inline nlohmann::json instancesState() {
    return nlohmann::json::parse(R"({
      "instances": [
        {"name": "alpha", "status": "RUNNING", "currentRelease": "Lumora 24.04.1 LTS",
         "memoryUsage": "1610612736", "diskUsage": "3221225472",
         "ipv4": ["10.22.0.2", "192.168.1.20", "192.168.1.21"],
         "cpuTimes": "cpu  100 0 50 1000 0 0 0 0 0 0", "uptime": "up 2 hours",
         "created": "2024-05-01T10:00:00Z", "cpus": "2", "memory": "4294967296",
         "disk": "10737418240"},
        {"name": "beta", "status": "STOPPED", "currentRelease": "Lumora 22.04.4 LTS",
         "ipv4": [], "created": "2023-11-30T23:59:59Z", "cpus": "2", "memory": "2147483648",
         "disk": "5368709120"},
        {"name": "gamma", "status": "SUSPENDED", "currentRelease": "",
         "created": "2024-01-02T03:04:05Z", "cpus": "1", "memory": "1073741824",
         "disk": "5368709120"}
      ],
      "settings": {"local.driver": "virtualbox"},
      "daemonInfo": {"availableSpace": 107374182400, "cpus": 4, "memory": 8589934592}
    })");
}

class InstanceScreensTest : public DaemonTest {
protected:
    void customise(fake::FakeKestrovandOptions& options) override {
        options.stateJson = instancesState().dump();
        options.transitionTime = 20ms;
    }

    void SetUp() override {
        DaemonTest::SetUp();
        provideGrpcClient(providers, ownedClient(m_folder.filePath(QStringLiteral("pins.json"))));
        provideTarnelFfi(providers, library);
        notifications = notificationsProvider(providers);
        QObject::connect(&vmInfosStreamProvider(providers), &CellBase::changed,
                         [this] { ++m_polls; });
        ASSERT_TRUE(waitUntil([this] { return m_polls > 0; }));
    }

    void TearDown() override {
        notifications.reset();
        DaemonTest::TearDown();
    }

    // One more round of the poll: the instance list as the daemon has it now.
    void poll() {
        const int before = m_polls;
        clock.advance(2000ms);
        ASSERT_TRUE(waitUntil([&] { return m_polls > before; }));
    }
    // Polls until the daemon reports `status` for the instance.
    void pollUntil(const QString& name, InstanceStatus_Status status) {
        for (int round = 0; round < 20; ++round) {
            const auto& statuses = vmStatusesProvider(providers).get();
            const auto found = statuses.find(name);
            if (found != statuses.end() && found->second == status) return;
            waitUntil([] { return false; }, 30);
            poll();
        }
        FAIL() << "no " << InstanceStatus_Status_Name(status) << " for " << name.toStdString();
    }

    // Every notification's text: the loading text, then " -> " and the final text
    // (the failure's message) once the operation ended.
    QStringList notificationTexts() const {
        QStringList texts;
        for (const auto& entry : notifications->get()) {
            if (const auto* operation = dynamic_cast<const OperationNotification*>(entry.get())) {
                QString text = operation->loadingText;
                if (const auto& result = operation->outcome->result())
                    text += QStringLiteral(" -> ") + (*result ? **result : result->error().message);
                texts.append(text);
            } else if (const auto* simple = dynamic_cast<const SimpleNotification*>(entry.get())) {
                texts.append(simple->text);
            }
        }
        return texts;
    }
    bool operationsEnded() const {
        for (const auto& entry : notifications->get())
            if (const auto* operation = dynamic_cast<const OperationNotification*>(entry.get()))
                if (!operation->outcome->result()) return false;
        return true;
    }
    // The names of the daemon's requests of a method, each request's list in order.
    std::vector<QStringList> requestedNames(const std::string& method) const {
        std::vector<QStringList> lists;
        for (const fake::RecordedRequest& request : daemon->requests(method)) {
            const nlohmann::json json = nlohmann::json::parse(request.json);
            QStringList names;
            const char* field = method == "delet" ? "instanceSnapshotPairs" : "instanceNames";
            if (json.contains(field)) {
                const nlohmann::json& list =
                    method == "delet" ? json[field] : json[field]["instanceName"];
                for (const auto& each : list)
                    names.append(QString::fromStdString(method == "delet"
                                                            ? each.value("instanceName", "")
                                                            : each.get<std::string>()));
            }
            lists.push_back(names);
        }
        return lists;
    }

    static void click(QWidget* widget, QPoint at = {}) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    }

    TestClock clock;
    ProviderContainer providers;
    SidebarState sidebar;
    std::shared_ptr<NotificationsCell> notifications;
    ffi::TarnelFfi library{{std::filesystem::path(FAKE_TARNEL_FFI).parent_path()},
                           QStringLiteral("libtarnel_ffi.so")};

private:
    QTemporaryDir m_folder;
    int m_polls = 0;
};

}  // namespace kestrovan::test
