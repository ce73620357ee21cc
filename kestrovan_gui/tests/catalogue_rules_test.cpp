// The catalogue's and the launch's rules without screens: the image order, the
// image names, the name rules of the launch form, the quick launch's request and the
// status line of a launch in progress.

#include "catalogue/image_catalogue.h"
#include "launch/launch_rules.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

// Builds daemon replies in memory, hands them to the rule functions and compares the results with
// literal expectations; the tests create no daemon, clock or widget. One helper turns a release
// and its aliases into a reply entry, and another flattens the sorted entries into short strings,
// so a whole order is checked in one comparison. The launch tests build their requests and replies
// in the same way. Tables name the failing row in the assertion's message. The tests share no
// state and can run in any order.
struct Alias {
    std::string alias;
    std::string remote;
};

// The fixed system name is why the expected image names begin with "Lumora". The default codename
// serves the tests that don't look at it. Aliases keep the order of the list, which matters
// because the quick launch takes the first one.
FindReply_ImageInfo image(const std::string& release, std::initializer_list<Alias> aliases,
                          const std::string& codename = "code") {
    FindReply_ImageInfo info;
    info.set_os("Lumora");
    info.set_release(release);
    info.set_codename(codename);
    for (const Alias& alias : aliases) {
        // The new entry belongs to the message; the pointer only serves to fill it in place.
        FindReply_AliasInfo* added = info.add_aliases_info();
        added->set_alias(alias.alias);
        added->set_remote_name(alias.remote);
    }
    return info;
}

// The releases of the sorted images, each with its first alias: "22.04/jammy".
std::vector<std::string> order(const ImageInfos& images) {
    std::vector<std::string> result;
    // Reads the first alias without asking for a count, so each image passed in needs at least
    // one.
    for (const FindReply_ImageInfo& each : sortImages(images))
        result.push_back(each.release() + "/" + each.aliases_info(0).alias());
    return result;
}

TEST(SortImages, OrdersLtsOrdinaryByReleaseDevelCoreByReleaseThenAppliancesInReplyOrder) {
    // The groups are mixed on purpose, so a sort that kept the reply's order would fail. The alias
    // "lts" stands second on its image, which shows that more than the first alias is looked at.
    const ImageInfos reply = {
        image("Nextcloud", {{"nextcloud", "appliance"}}),
        image("20.04 LTS", {{"20.04", ""}, {"focal", ""}}),
        image("Core 20", {{"core20", ""}}),
        image("25.04", {{"devel", ""}, {"plucky", ""}}),
        image("24.04 LTS", {{"24.04", ""}, {"lts", ""}}),
        image("Adguard", {{"adguard-home", "appliance"}}),
        image("Core 24", {{"core24", ""}}),
        image("22.04 LTS", {{"22.04", ""}}),
        image("24.10", {{"oracular", ""}}),
    };
    // 24.04 leads through its "lts" alias. 24.10, 22.04 and 20.04 follow from larger to smaller,
    // and 25.04 comes after them despite its larger release because of its "devel" alias. Core 24
    // precedes Core 20. Nextcloud stays before Adguard, as in the reply and against the alphabet.
    EXPECT_EQ(order(reply), (std::vector<std::string>{
                                "24.04 LTS/24.04", "24.10/oracular", "22.04 LTS/22.04",
                                "20.04 LTS/20.04", "25.04/devel", "Core 24/core24",
                                "Core 20/core20", "Nextcloud/nextcloud", "Adguard/adguard-home"}));
}

TEST(SortImages, GroupsTable) {
    struct Case {
        const char* what;
        ImageInfos reply;
        std::vector<std::string> expected;
    };
    // Two rows need a closer look. Comparing by code units puts "9.10" first because '9' is
    // greater than '2' and '1', so the numbers are not read as numbers. An image in two groups
    // comes out twice, so the result can be longer than the reply.
    const Case cases[] = {
        {"without lts or devel the ordinary images come first",
         {image("Core 22", {{"core22", ""}}), image("22.04", {{"jammy", ""}}),
          image("24.04", {{"noble", ""}})},
         {"24.04/noble", "22.04/jammy", "Core 22/core22"}},
        {"only the first lts image is the LTS image; a second stands among the ordinary",
         {image("20.04", {{"lts", ""}}), image("24.04", {{"lts", ""}})},
         {"20.04/lts", "24.04/lts"}},
        {"an image both core and appliance stands in both groups",
         {image("Both", {{"core-app", "appliance"}})},
         {"Both/core-app", "Both/core-app"}},
        {"the tests are case-sensitive: CORE and Appliance are ordinary",
         {image("1", {{"CORE", ""}}), image("2", {{"x", "Appliance"}})},
         {"2/x", "1/CORE"}},
        {"release texts compare by code units, larger first",
         {image("9.10", {{"a", ""}}), image("10.04", {{"b", ""}}), image("24.04", {{"c", ""}})},
         {"9.10/a", "24.04/c", "10.04/b"}},
        {"the lts image is taken out before the devel image",
         {image("x", {{"devel", ""}, {"lts", ""}}), image("y", {{"devel", ""}})},
         {"x/devel", "y/devel"}},
        {"an empty reply", {}, {}},
    };
    // For the empty reply the helper's loop has no image to visit, so the result is an empty list.
    for (const Case& each : cases) EXPECT_EQ(order(each.reply), each.expected) << each.what;
}

TEST(ImageName, IsOsAndReleaseWithTheCodenameUnlessCore) {
    EXPECT_EQ(imageName(image("24.04 LTS", {{"noble", ""}}, "Noble Numbat")),
              QStringLiteral("Lumora 24.04 LTS Noble Numbat"));
    // With its codename appended this name would read "Lumora Core 24 core24".
    EXPECT_EQ(imageName(image("Core 24", {{"24", ""}, {"core24", ""}}, "core24")),
              QStringLiteral("Lumora Core 24"));
}

// Several texts break more than one rule, so the table also fixes the order in which the rules are
// tried: length, characters, start, end, then the names in use.
TEST(NameRules, FirstBrokenRuleGivesTheMessage) {
    const std::set<QString> names{QStringLiteral("primary"), QStringLiteral("builder")};
    // "primary" is in both sets, so its row shows that the living instances are asked before the
    // deleted ones.
    const std::set<QString> deleted{QStringLiteral("old"), QStringLiteral("primary")};
    struct Case {
        const char* text;
        // No value means that there is no message to show, which is also the result for an empty
        // text.
        std::optional<QString> error;
    };
    const QString length = QStringLiteral("Name must be at least 2 characters");
    const QString characters = QStringLiteral("Name must contain only letters, numbers and dashes");
    const QString start = QStringLiteral("Name must start with a letter");
    const QString end = QStringLiteral("Name must end in digit or letter");
    const QString used = QStringLiteral("Name is already in use");
    const QString usedDeleted = QStringLiteral("Name is already in use by a deleted instance");
    // "_" and a single space are too short before their characters count, while two spaces get as
    // far as the character rule. "1-" breaks both the start and the end rule and gets the start
    // message. An accented letter is refused as a character. "Primary" passes because the names in
    // use compare case-sensitively.
    const Case cases[] = {
        {"", std::nullopt},
        {"a", length},
        {" ", length},
        {"my_vm", characters},
        {"  ", characters},
        {"caf\u00e9", characters},
        {"-a", start},
        {"1vm", start},
        {"vm-", end},
        {"1-", start},
        {"_", length},
        {"primary", used},
        {"builder", used},
        {"old", usedDeleted},
        {"Primary", std::nullopt},
        {"a1", std::nullopt},
        {"dev-box-2", std::nullopt},
    };
    // The texts are decoded as UTF-8, which matters for the accented row.
    for (const Case& each : cases)
        EXPECT_EQ(nameError(QString::fromUtf8(each.text), names, deleted), each.error)
            << '"' << each.text << '"';
}

TEST(QuickLaunch, SendsTheNameTheFirstAliasAndTheDefaultsOnly) {
    const std::optional<LaunchRequest> request =
        quickLaunchRequest(image("24.04", {{"noble", ""}, {"lts", "release"}}), "steady-otter");
    // The request is dereferenced below, so the test has to stop here when there is none.
    ASSERT_TRUE(request);
    LaunchRequest expected;
    expected.set_instance_name("steady-otter");
    expected.set_image("noble");
    expected.set_num_cores(1);
    // Sizes travel as text in bytes: 1073741824 is 1024 * 1024 * 1024, or 1 GiB, and the disk's
    // 5368709120 is five times that.
    expected.set_mem_size("1073741824B");
    expected.set_disk_space("5368709120B");
    // Comparing the serialized messages also catches a field that was set but not expected, such
    // as the remote "release" of the second alias.
    EXPECT_EQ(request->SerializeAsString(), expected.SerializeAsString()) << request->DebugString();

    const auto appliance = quickLaunchRequest(image("N", {{"nextcloud", "appliance"}}), "x1");
    ASSERT_TRUE(appliance);
    EXPECT_EQ(appliance->remote_name(), "appliance");
    // Without an alias there is nothing to name the image by, so no request is made.
    EXPECT_FALSE(quickLaunchRequest(image("none", {}), "x1"));
}

// The share is text, as in the reply, and "-1" stands for a step that has none. The message is set
// beside the progress, so one reply can carry both.
LaunchReply progress(LaunchProgress_ProgressTypes type, const std::string& percent,
                     const std::string& message = {}) {
    LaunchReply reply;
    reply.mutable_launch_progress()->set_type(type);
    reply.mutable_launch_progress()->set_percent_complete(percent);
    reply.set_reply_message(message);
    return reply;
}

TEST(LaunchStatus, LineAndCancelByItem) {
    LaunchReply created;
    created.set_create_message("Creating dev");
    LaunchReply starting;
    starting.set_reply_message("Starting dev");
    LaunchReply done;
    done.set_vm_instance_name("dev");
    // The name comes with an empty message, so the expected line is empty; Qt compares a null and
    // an empty QString as equal.
    done.set_reply_message("");
    MountReply mounted;
    mounted.set_reply_message("Mounted /data");
    struct Case {
        const char* what;
        LaunchStatusLine line;
        LaunchStatusLine expected;
    };
    // The lines are computed while the table is built, from launch and mount replies alike.
    // Extracting shows both sides of the share rule: "40" reads as a download that can be
    // cancelled, while "-1" without a message falls back to "Preparing image" and cannot be.
    const Case cases[] = {
        {"download",
         launchStatusLine(progress(LaunchProgress::IMAGE, "25")),
         {QStringLiteral("Downloading image 25%"), true}},
        {"download done",
         launchStatusLine(progress(LaunchProgress::IMAGE, "100")),
         {QStringLiteral("Downloading image 100%"), true}},
        {"verify",
         launchStatusLine(progress(LaunchProgress::VERIFY, "-1")),
         {QStringLiteral("Verifying image"), false}},
        {"extract with a share",
         launchStatusLine(progress(LaunchProgress::EXTRACT, "40")),
         {QStringLiteral("Downloading image 40%"), true}},
        {"a step without a share names itself",
         launchStatusLine(progress(LaunchProgress::WAITING, "-1", "Waiting for initialization")),
         {QStringLiteral("Waiting for initialization"), false}},
        {"a step without a share or a message",
         launchStatusLine(progress(LaunchProgress::EXTRACT, "-1")),
         {QStringLiteral("Preparing image"), false}},
        {"create message", launchStatusLine(created), {QStringLiteral("Creating dev"), false}},
        {"no oneof: the reply message",
         launchStatusLine(starting),
         {QStringLiteral("Starting dev"), false}},
        {"the instance's name: its reply message", launchStatusLine(done), {QString(), false}},
        {"a mount reply", launchStatusLine(mounted), {QStringLiteral("Mounted /data"), false}},
    };
    for (const Case& each : cases) {
        // Text and flag are compared separately, so a failure tells which of them is wrong.
        EXPECT_EQ(each.line.text, each.expected.text) << each.what;
        EXPECT_EQ(each.line.cancellable, each.expected.cancellable) << each.what;
    }
}

}  // namespace
}  // namespace kestrovan
