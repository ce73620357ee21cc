#pragma once

// Shared by the shell's screen tests: a window on a poll that is fed by hand, and
// helpers to build poll replies.

#include "common/test_clock.h"
#include "grpc_client.h"
#include "providers.h"
#include "settings/gui_preference_store.h"
#include "shell/app_window.h"
#include "shell/help_screen.h"
#include "shell/sidebar_state.h"
#include "vm_providers.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace kestrovan::test {

inline DetailedInfoItem instance(const std::string& name, InstanceStatus_Status status) {
    DetailedInfoItem item;
    item.set_name(name);
    item.mutable_instance_status()->set_status(status);
    return item;
}

// Pages that count how often each was built, each with a field that can take the focus.
struct CountingPages {
    QHash<QString, int> built;
    AppWindow::PageFactory factory() {
        return [this](const QString& key) -> QWidget* {
            ++built[key];
            if (key == kHelpKey) return new HelpScreen;
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("page"));
            (new QLineEdit(page))->setObjectName(QStringLiteral("page-field"));
            return page;
        };
    }
};

// A window over a container whose poll is fed by the test: its daemon client cannot
// be built, so the real poll tells that once (the reason never changes) and the test
// sets the poll's value.
struct ShellFixture {
    ShellFixture() {
        provideGrpcClient(
            providers, std::make_unique<GrpcClient>([]() -> RpcResult<DaemonEndpoint> {
                return Unexpected{
                    RpcError{RpcError::Kind::Channel, 2, QStringLiteral("no daemon in this test")}};
            }));
        auto store = GuiPreferenceStore::load(folder.filePath(QStringLiteral("preferences.json")));
        EXPECT_TRUE(store.has_value());
        preferences = *store;
        provideGuiPreferences(providers, preferences);
        poll(std::vector<DetailedInfoItem>{});
        window = std::make_unique<AppWindow>(providers, state, pages.factory());
        window->resize(1400, 822);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // One poll's outcome: the list, or an error beside the last list.
    void poll(std::vector<DetailedInfoItem> items) {
        InfoStreamCell& stream = vmInfosStreamProvider(providers);
        TestClock::settle();
        stream.set(InfoStreamValue{std::move(items), std::nullopt, stream.beginCall()});
        m_last = stream.get().list;
    }
    void pollFails(int code, QString message) {
        InfoStreamCell& stream = vmInfosStreamProvider(providers);
        stream.set(InfoStreamValue{m_last, RpcError{RpcError::Kind::Grpc, code, std::move(message)},
                                   stream.beginCall()});
    }

    QTemporaryDir folder;
    ProviderContainer providers;
    std::shared_ptr<GuiPreferenceStore> preferences;
    SidebarState state;
    CountingPages pages;
    std::unique_ptr<AppWindow> window;

private:
    std::optional<std::vector<DetailedInfoItem>> m_last;
};

}  // namespace kestrovan::test
