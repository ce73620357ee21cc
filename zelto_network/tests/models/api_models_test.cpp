/*
 * Checks how the API records are read from JSON and written back as JSON or text. A parameterized
 * table feeds one small reply to each reader and asks only whether it is accepted; the tests after
 * it look at the values: defaults, number forms, key order, picture lists and times. Readers
 * return a result that may hold no value, so tests that go on to use a record mostly assert it
 * first. The shared sample replies are kept complete, and a test changes its own copy to produce
 * one deviation.
 */
#include "models/account_models.h"
#include "models/app_update_data.h"
#include "models/feedback_models.h"
#include "models/node_models.h"
#include "models/notice_models.h"

#include <gtest/gtest.h>

using json_reader::Json;

namespace {

// Malformed text throws here, so a typing error in a sample shows up as an exception and not as a
// refused reply.
Json parse(const char* text) { return Json::parse(text); }

// Every record: a reply map and whether its reader accepts it.
struct ReadCase {
    // Used both as the printed form of the case and, with other characters replaced, as its test
    // name, so labels must stay distinct after that replacement.
    const char* label;
    // std::function gives the readers of different record types one common type, so they fit in
    // the same table.
    std::function<bool(const Json&)> read;
    const char* json;
    bool readable;
};
// Without this GoogleTest would print the raw bytes of the struct as the parameter's value.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

template <class T>
std::function<bool(const Json&)> reader() {
    // Keeps only whether the reply was accepted and drops the record or error. T needs a static
    // fromJson whose result has has_value().
    return [](const Json& v) { return T::fromJson(v).has_value(); };
}

// Parsed during static initialization, before the first test runs. Latitude and longitude are
// texts in this reply, not numbers.
const Json kIp =
    parse(R"({"ip":"1.2.3.4","continent":"Asia","province":"GD","city":"SZ","country":"CN",
  "latitude":"1","longitude":"2","area_code":"86","isp":"x","country_code":"CN"})");

// The four times use different forms on purpose: a blank as separator, a Z suffix, an offset with
// milliseconds, and a T without a zone.
const char* kNotice =
    R"({"id":1,"name":"n","ads_type":2,"platform":1,"lang":"en","desc":"d","is_text":true,
  "weight":1,"state":1,"hits":0,"invalid_from":"2026-01-01 08:00:00","invalid_to":"2026-02-01T00:00:00Z",
  "created_at":"2026-01-01T00:00:00.123+08:00","updated_at":"2026-01-01T00:00:00"})";

// Has no "pics" key, so it also serves as the case of absent pictures.
const char* kFeedback = R"({"id":4,"feedback_type":1,"platform":1,"state":0,"reward":0})";

class ReadRulesTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRulesTest, AcceptsOrRefusesTheReply) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(c.read(parse(c.json)), c.readable) << c.label << ": " << c.json;
}

// A reader refuses a reply when a required field is absent or null, or when a field has the wrong
// type. Optional fields may be missing, which is why "{}" is accepted for CheckInfo but not for
// IpInfo. Whole-number fields refuse fractions, such as 1.5 for created_at or 2.5 for cpu_core.
// The "pics" field is a text that must itself contain a JSON list, so "{}" inside it is refused.
INSTANTIATE_TEST_SUITE_P(
    Records, ReadRulesTest,
    ::testing::Values(
        ReadCase{"UserData complete", reader<UserData>(),
                 R"({"address":"a","account":"b","address_eth":"c"})", true},
        ReadCase{"UserData missing", reader<UserData>(), R"({"address":"a","account":"b"})", false},
        ReadCase{"UserData null", reader<UserData>(),
                 R"({"address":"a","account":null,"address_eth":"c"})", false},
        ReadCase{"UserData list", reader<UserData>(),
                 R"([{"address":"a","account":"b","address_eth":"c"}])", false},
        ReadCase{"CheckInfo empty", reader<CheckInfo>(), "{}", true},
        ReadCase{"CheckInfo ip mistyped", reader<CheckInfo>(), R"({"open":true,"client_ip":5})",
                 false},
        ReadCase{"CheckInfo open text", reader<CheckInfo>(), R"({"open":"true"})", false},
        ReadCase{"IpInfo empty", reader<IpInfo>(), "{}", false},
        ReadCase{"urlConfig empty", reader<urlConfig>(), "{}", true},
        ReadCase{"urlConfig number", reader<urlConfig>(), R"({"url":1})", false},
        ReadCase{"Bandwidth ok", reader<BandwidthData>(),
                 R"({"node_id":"n","list":[{"created_at":1}]})", true},
        ReadCase{"Bandwidth no node", reader<BandwidthData>(), R"({"list":[]})", false},
        ReadCase{"Bandwidth record real time", reader<BandwidthData>(),
                 R"({"node_id":"n","list":[{"created_at":1.5}]})", false},
        ReadCase{"Bandwidth element text", reader<BandwidthData>(),
                 R"({"node_id":"n","list":["x"]})", false},
        ReadCase{"Incomes empty", reader<NodeIncomeData>(), "{}", true},
        ReadCase{"Incomes income text", reader<NodeIncomeData>(), R"({"list":[{"income":"3"}]})",
                 false},
        ReadCase{"NodeData ok", reader<NodeData>(), R"({"node":{"ServiceState":1,"State":2}})",
                 true},
        ReadCase{"NodeData node list", reader<NodeData>(), R"({"node":[]})", false},
        ReadCase{"NodeData no State", reader<NodeData>(), R"({"node":{"ServiceState":1}})", false},
        ReadCase{"NodeInfo empty", reader<NodeInfo>(), "{}", true},
        ReadCase{"NodeInfo memory text", reader<NodeInfo>(), R"({"memory":"1"})", false},
        ReadCase{"NodeInfo new_app_ver mistyped", reader<NodeInfo>(), R"({"new_app_ver":3})",
                 false},
        ReadCase{"NodeInfo cpu_core real", reader<NodeInfo>(), R"({"cpu_core":2.5})", false},
        ReadCase{"AppUpdate empty", reader<AppUpdateData>(), "{}", true},
        ReadCase{"AppUpdate size text", reader<AppUpdateData>(), R"({"size":"1"})", false},
        ReadCase{"Notice list empty", reader<NoticeBean>(), "{}", true},
        ReadCase{"Notice item bad", reader<NoticeBean>(), R"({"list":[{"id":1}]})", false},
        ReadCase{"Feedback ok", reader<FeedbackData>(),
                 R"({"list":[{"id":4,"feedback_type":1,"platform":1,
            "state":0,"reward":0,"pics":"[\"a\",\"b\"]"}],"total":1})",
                 true},
        ReadCase{"Feedback no total", reader<FeedbackData>(), R"({"list":[]})", false},
        ReadCase{"Feedback pics not a list", reader<FeedbackData>(),
                 R"({"list":[{"id":4,"feedback_type":1,
            "platform":1,"state":0,"reward":0,"pics":"{}"}],"total":1})",
                 false}),
    [](const ::testing::TestParamInfo<ReadCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "UserData
        // complete" becomes "UserData_complete". The cast in the loop is needed because
        // std::isalnum is undefined for negative char values.
        std::string name = info.param.label;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(ApiModelsTest, DefaultsAndRealNumbers) {
    const auto incomes = NodeIncomeData::fromJson(parse(R"({"list":[{"income":3,"income_u":1}]})"));
    ASSERT_TRUE(incomes);
    EXPECT_EQ(incomes->nodeId, QString());
    // The whole number 3 is written as 3.0 because income is kept as a real number, and absent
    // fields appear with their defaults. Comparing the dumped text also fixes the key order, so a
    // reordered toJson() fails here.
    EXPECT_EQ(
        incomes->toJson().dump(),
        R"({"node_id":"","list":[{"income":3.0,"created_at":0,"nodes":0,"average_income":0.0}]})");

    const auto info =
        NodeInfo::fromJson(parse(R"({"node_id":"n1","cpu_core":4,"new_app_ver":"9"})"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->memory, 0.0);
    const Json form = info->toJson();
    // The reply states three fields, but the written form has 38 keys, since fields left at their
    // defaults are written too. new_app_ver is read yet not written.
    EXPECT_EQ(form.size(), 38u);
    EXPECT_EQ(form.begin().key(), "node_id");
    EXPECT_FALSE(form.contains("new_app_ver"));
    // Compares only the first 40 characters, enough to show that the text form starts as the JSON
    // form does.
    EXPECT_EQ(info->toString().left(40).toStdString(), form.dump().substr(0, 40));

    const auto update =
        AppUpdateData::fromJson(parse(R"({"devices":[1,"a"],"is_force_update":true})"));
    ASSERT_TRUE(update);
    // Elements that are not text are converted, so the number 1 becomes "1".
    EXPECT_EQ(update->devices, (QStringList{QStringLiteral("1"), QStringLiteral("a")}));
    // No md5Hash appears here, because the key is written only when the reply stated one.
    EXPECT_EQ(
        update->toJson().dump(),
        R"({"cid":"","description":"","min_version":"","size":0,"url":"","version":"","download_url":"",)"
        R"("file_name":"","file_path":"","is_force_update":true,"devices":["1","a"]})");
    // The package's digest, when a reply states one, is kept and written back last.
    const auto stated = AppUpdateData::fromJson(parse(R"({"md5Hash":"0CC175B9C0F1B6A8"})"));
    ASSERT_TRUE(stated);
    EXPECT_EQ(stated->md5Hash, QStringLiteral("0CC175B9C0F1B6A8"));
    // The temporary returned by toJson() lives until the end of the full expression, so stepping
    // back from end() to the last key is valid only within this one statement.
    EXPECT_EQ((--stated->toJson().end()).key(), "md5Hash");
}

TEST(ApiModelsTest, TextForms) {
    EXPECT_EQ(
        UserData::fromJson(parse(R"({"address":"a","account":"b","address_eth":"c"})"))->toString(),
        QStringLiteral("UserData{address: a, account: b},address_eth:c"));
    // client_ip is read but left out of the text form.
    EXPECT_EQ(CheckInfo::fromJson(parse(R"({"open":true,"client_ip":"1.1.1.1"})"))->toString(),
              QStringLiteral(R"({"open":true})"));
    EXPECT_EQ(urlConfig::fromJson(parse("{}"))->toString(), QStringLiteral(R"({"url":""})"));
    // The download value arrives as text and the upload value as a number; both are accepted and
    // printed without quotes.
    const auto bandwidth = BandwidthData::fromJson(
        parse(R"({"node_id":"n","list":[{"created_at":7,"bandwidth_down_load":"1.5",
            "bandwidth_up_load":2}]})"));
    ASSERT_TRUE(bandwidth);
    EXPECT_EQ(bandwidth->list.first().toString(),
              QStringLiteral(
                  "BandwidthRecord{createdAt: 7, bandwidthDownload: 1.5, bandwidthUpload: 2}"));
    const auto ip = IpInfo::fromJson(kIp);
    ASSERT_TRUE(ip);
    EXPECT_EQ(ip->province, QStringLiteral("GD"));
    EXPECT_EQ(ip->countryCode, QStringLiteral("CN"));
    EXPECT_EQ((BugPicture{QStringLiteral("u"), 0, 0.5}).toJson().dump(),
              R"({"url":"u","type":0,"progress":0.5})");
}

TEST(ApiModelsTest, FeedbackItemPicsAndText) {
    Json item = parse(kFeedback);
    EXPECT_TRUE(FeedbackItem::fromJson(item)->pics.isEmpty());
    // Assigns a JSON string that contains a list, not a JSON array, as this is the form the reader
    // expects.
    item["pics"] = R"(["p1","p2"])";
    const auto withPics = FeedbackItem::fromJson(item);
    ASSERT_TRUE(withPics);
    EXPECT_EQ(withPics->pics.size(), 2);
    // Fields the reply lacks show their defaults: checked is false, angle is 0 and code is empty.
    EXPECT_TRUE(withPics->toString().startsWith(
        QStringLiteral("FeedbackItem{id: 4, checked: false, angle: 0, code: ,")));
    EXPECT_TRUE(withPics->toString().contains(QStringLiteral(", pics: [p1, p2], log: ")));
    EXPECT_TRUE(withPics->toString().endsWith(QStringLiteral(", createdAt: , updatedAt: }")));
}

// An empty "pics" text, or one of blanks only, carries no pictures, as an absent one.
TEST(ApiModelsTest, AnEmptyPicsTextIsNoPictures) {
    Json item = parse(kFeedback);
    for (const char* empty : {"", "  "}) {
        item["pics"] = empty;
        const auto read = FeedbackItem::fromJson(item);
        ASSERT_TRUE(read) << '"' << empty << '"';
        EXPECT_TRUE(read->pics.isEmpty());
    }
}

TEST(ApiModelsTest, NoticeTimesKeepTheirZone) {
    const auto notice = NoticeItemBean::fromMap(parse(kNotice));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->redirectUrl, QString());
    const Json form = notice->toJson();
    // A time without a zone is written back without one, and milliseconds are always filled up to
    // three digits.
    EXPECT_EQ(form["invalid_from"], "2026-01-01T08:00:00.000");
    EXPECT_EQ(form["invalid_to"], "2026-02-01T00:00:00.000Z");
    // The offset is converted to UTC: 00:00:00.123 at +08:00 is eight hours earlier, 16:00:00.123
    // on the previous day, which here falls in the previous year.
    EXPECT_EQ(form["created_at"], "2025-12-31T16:00:00.123Z");
    EXPECT_EQ(form.begin().key(), "id");

    // A date without a time of day is that day's midnight, local time.
    Json dateOnly = parse(kNotice);
    dateOnly["invalid_to"] = "2026-02-01";
    const auto list = NoticeBean::fromJson(Json{{"list", Json::array({dateOnly, parse(kNotice)})}});
    ASSERT_TRUE(list) << list.error().message.toStdString();
    ASSERT_EQ(list->list.size(), 2);
    EXPECT_EQ(list->list.first().toJson()["invalid_to"], "2026-02-01T00:00:00.000");

    Json broken = parse(kNotice);
    broken["invalid_to"] = "tomorrow";
    Result<NoticeItemBean> read = NoticeItemBean::fromMap(broken);
    ASSERT_FALSE(read);
    // The message must name the field at fault, so a failed reply can be traced to it.
    EXPECT_TRUE(read.error().message.contains(QStringLiteral("invalid_to")));
    // Starts again from the intact sample; otherwise the bad invalid_to would still be there and
    // the error could name that field and not the missing one.
    broken = parse(kNotice);
    broken.erase("name");
    read = NoticeItemBean::fromMap(broken);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.contains(QStringLiteral("name")));
}

}  // namespace
