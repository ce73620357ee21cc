#include "services/notice_controller.h"

#include "common/test_clock.h"
#include "controllers/locale_controller.h"
#include "support/api_stand_in.h"
#include "support/run_task.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using Json = FakeApiServer::Json;

namespace {

const QString kNotices = QStringLiteral("/api/v1/user/ads/notices");

// A complete notice in which the name and the end date vary. The end date has to parse as a date;
// text such as "soon" makes the whole fetch fail.
Json noticeNamed(const char* name, const char* invalidTo = "2026-12-31 00:00:00") {
    return Json{{"id", 1},
                {"name", name},
                {"ads_type", 1},
                {"redirect_url", ""},
                {"platform", 1},
                {"lang", "en"},
                {"desc", ""},
                {"is_text", true},
                {"weight", 1},
                {"state", 1},
                {"hits", 0},
                {"invalid_from", "2026-01-01 00:00:00"},
                {"invalid_to", invalidTo},
                {"created_at", "2026-01-01 00:00:00"},
                {"updated_at", "2026-01-01 00:00:00"}};
}

class NoticeControllerTest : public ::testing::Test {
protected:
    TestClock clock;
    ApiStandIn api;
    NoticeController controller;

    qsizetype fetches() { return api.server().requestsTo(kNotices).size(); }
    Result<> getNotice() { return runTask(controller.getNotice()); }
    QStringList names() const {
        QStringList out;
        for (const NoticeItemBean& notice : controller.notices()) out << notice.name;
        return out;
    }
};

TEST_F(NoticeControllerTest, FetchesAtMostEveryFiveMinutes) {
    ASSERT_TRUE(getNotice());
    EXPECT_EQ(fetches(), 1);
    EXPECT_EQ(names(), QStringList{QStringLiteral("Maintenance window")});
    // The skipped calls must not restart the five minutes, which count from the last fetch.
    for (int minute = 1; minute <= 4; ++minute) {
        clock.advance(1min);
        ASSERT_TRUE(getNotice());
        EXPECT_EQ(fetches(), 1) << minute << " minutes after the first fetch";
    }
    clock.advance(59s);
    ASSERT_TRUE(getNotice());
    EXPECT_EQ(fetches(), 1) << "4 min 59 s are no five whole minutes";
    // 4 min + 59 s + 1 s: the limit is reached at exactly five minutes.
    clock.advance(1s);
    ASSERT_TRUE(getNotice());
    EXPECT_EQ(fetches(), 2);
}

// Each fetch sends one language header, the UI language of that moment as "cn" or "en",
// in place of the stored language code.
TEST_F(NoticeControllerTest, EachFetchSpeaksTheUiLanguageOfItsMoment) {
    // A stored code that matches none of the rows, so a header built from it would be noticed.
    PreferencesHelper::setString(QStringLiteral("langCode"), QStringLiteral("fr"));
    LocaleController& locale = Registry::instance().put(std::make_unique<LocaleController>());
    struct Row {
        const char* language;
        const char* country;
        QByteArray sent;
    };
    // Chinese comes back in the third row to show that the language is read again for each fetch
    // and not kept from an earlier one.
    const Row rows[] = {{"zh", "CN", "cn"}, {"en", "US", "en"}, {"zh", "CN", "cn"}};
    qsizetype fetched = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        runTask(locale.changeLocale(QLatin1String(row.language), QLatin1String(row.country)));
        ASSERT_TRUE(getNotice());
        const auto requests = api.server().requestsTo(kNotices);
        ASSERT_EQ(requests.size(), ++fetched);
        // Comparing the whole list also rules out a second "lang" header beside the right one.
        EXPECT_EQ(requests.last().headerValues("lang"), QList<QByteArray>{row.sent});
        clock.advance(5min);
    }
    // The registry outlives the test, so the controller is taken out again; `locale` must not be
    // used after this.
    Registry::instance().remove<LocaleController>();
}

TEST_F(NoticeControllerTest, ACallDuringASlowFetchSendsNoSecondRequest) {
    api.server().delay(kNotices, 300, 1);
    auto first = controller.getNotice();
    auto second = controller.getNotice();
    // The second call is awaited first: it has to succeed by itself while the first still waits
    // for its delayed reply.
    EXPECT_TRUE(runTask(std::move(second)));
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_EQ(fetches(), 1);
    EXPECT_EQ(names().size(), 1);
}

TEST_F(NoticeControllerTest, WhatEachReplyLeavesInTheList) {
    struct Row {
        const char* what;
        // Scripts the reply for one request; the trailing 1 in each row gives way to the usual
        // list afterwards.
        std::function<void(FakeApiServer&)> reply;
        // False for the unreadable notice alone. A failing server and a refusing envelope still
        // end the call as a success.
        bool fetchSucceeds;
        QStringList after;
    };
    const QStringList kept{QStringLiteral("Maintenance window")};
    const std::vector<Row> rows{
        {"a reply without a list empties it",
         [](FakeApiServer& s) { s.setData(kNotices, Json::object(), 1); },
         true,
         {}},
        {"a new list replaces it",
         [](FakeApiServer& s) {
             s.setData(kNotices, {{"list", Json::array({noticeNamed("A"), noticeNamed("B")})}}, 1);
         },
         true,
         {QStringLiteral("A"), QStringLiteral("B")}},
        {"a server failure keeps it",
         [](FakeApiServer& s) {
             s.setReply(kNotices, {500, {}, "down"}, 1);
         },
         true, kept},
        {"a refusing envelope keeps it",
         [](FakeApiServer& s) {
             s.setReply(kNotices, {200, {}, R"({"code":7,"msg":"no","data":null})"}, 1);
         },
         true, kept},
        {"a notice whose end is no date fails the fetch and keeps it",
         [](FakeApiServer& s) {
             s.setData(kNotices, {{"list", Json::array({noticeNamed("A", "soon")})}}, 1);
         },
         false, kept},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Emptied first, so that finding the usual list again proves a new fetch and not a
        // leftover of the previous row.
        controller.upDataNotices({});
        clock.advance(5min);
        ASSERT_TRUE(getNotice());  // the stand-in's usual list
        ASSERT_EQ(names(), kept);
        row.reply(api.server());
        // The fetch just made started a new five minutes; without this step the scripted reply
        // would not be asked for.
        clock.advance(5min);
        EXPECT_EQ(getNotice().has_value(), row.fetchSucceeds);
        EXPECT_EQ(names(), row.after);
    }
}

TEST_F(NoticeControllerTest, ObserversHearOfAChangedListOnly) {
    int changes = 0;
    QObject::connect(&controller.notices, &ObservableBase::changed, [&] { ++changes; });
    ASSERT_TRUE(getNotice());
    EXPECT_EQ(changes, 1);
    clock.advance(5min);
    // This call does fetch, as the five minutes are over, but an equal list must not be announced
    // again.
    ASSERT_TRUE(getNotice());
    EXPECT_EQ(changes, 1) << "the same list again";
}

}  // namespace
