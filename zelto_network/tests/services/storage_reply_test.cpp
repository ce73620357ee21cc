// The one reading of the storage library's reply envelope that the daemon service, the
// storage service's error dialog and restart check, and the free-up card share.

#include "services/storage_reply.h"

#include <gtest/gtest.h>

using storage_reply::Json;

// Neither a string nor a fraction is converted: 0.5 cut down to 0 would read as success, and so
// would the text "0". isOk follows the same reading, so a reply without a code counts as not ok.
TEST(StorageReplyTest, TheCodeIsReadOnlyWhenItIsAnInteger) {
    EXPECT_EQ(storage_reply::codeOf(Json{{"code", 0}}), 0);
    EXPECT_EQ(storage_reply::codeOf(Json{{"code", 7}}), 7);
    EXPECT_EQ(storage_reply::codeOf(Json{{"code", "0"}}), std::nullopt);
    EXPECT_EQ(storage_reply::codeOf(Json{{"code", 0.5}}), std::nullopt);
    EXPECT_EQ(storage_reply::codeOf(Json::object()), std::nullopt);
    EXPECT_TRUE(storage_reply::isOk(Json{{"code", 0}}));
    EXPECT_FALSE(storage_reply::isOk(Json{{"code", "0"}}));
    EXPECT_FALSE(storage_reply::isOk(Json::object()));
}

// The result has two layers. The outer one is false only when msg holds something other than text
// or null, such as 3; the inner one is nullopt when msg is null or absent. ASSERT_TRUE(text)
// therefore tests the outer layer alone.
TEST(StorageReplyTest, AMessageIsATextNoneOrAFailure) {
    const auto text = storage_reply::messageOf(Json{{"msg", "busy"}});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, std::optional<QString>(QStringLiteral("busy")));
    for (const Json& none : {Json::object(), Json{{"msg", nullptr}}}) {
        const auto read = storage_reply::messageOf(none);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, std::nullopt);
    }
    EXPECT_FALSE(storage_reply::messageOf(Json{{"msg", 3}}));
}

// The data field carries JSON as text and is parsed a second time.
TEST(StorageReplyTest, TheDataIsTheObjectItsTextHolds) {
    const Result<Json> data = storage_reply::dataOf(Json{{"data", R"({"nextTime":12})"}});
    ASSERT_TRUE(data);
    EXPECT_EQ((*data)["nextTime"], 12);
    // An object nested directly is refused, and so is text that parses to something other than an
    // object, such as [1].
    for (const Json& bad : {Json::object(), Json{{"data", Json{{"nextTime", 12}}}},
                            Json{{"data", "[1]"}}, Json{{"data", "{oops"}}})
        EXPECT_FALSE(storage_reply::dataOf(bad)) << bad.dump();
}

TEST(StorageReplyTest, AStateReplyGivesItsFlagsAndItsErrorText) {
    const auto state = storage_reply::stateOf(
        Json{{"code", 0}, {"data", R"({"running":true,"online":false,"errMsg":"disk"})"}});
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->running);
    EXPECT_FALSE(state->online);
    EXPECT_EQ(state->errMsg, std::optional<QString>(QStringLiteral("disk")));
    // A flag left out fails the whole reading; online does not fall back to false.
    EXPECT_FALSE(storage_reply::stateOf(Json{{"code", 0}, {"data", R"({"running":true})"}}));
    EXPECT_FALSE(storage_reply::stateOf(Json{{"code", 0}}));
}
