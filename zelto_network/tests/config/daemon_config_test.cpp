/*
 * Covers the storage node's configuration: decoding its token, reading and setting its values,
 * writing it as TOML or JSON, and merging two maps. DaemonConfig is one object for the whole
 * process, and getInstance with a map replaces the contents of that same object, so a reference
 * taken earlier reads the new values. The ids are the exception, because they stay once a token
 * has given them. The id test therefore needs a process in which none has been found yet, while
 * mergeConfigs works on its two arguments alone.
 */
#include "config/daemon_config.h"
#include "config/toml_text.h"
#include "support/daemon_token.h"
#include "support/temp_folders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using testing_support::base64;
using testing_support::withToken;

// A text that does not parse marks the test as failed but still gives an empty table. A fatal
// assertion is not possible here, since it can only be used in a function that returns void.
toml::table parse(const char* text) {
    auto table = toml_text::parse(QString::fromUtf8(text));
    if (!table) ADD_FAILURE() << table.error().message.toStdString();
    return table.value_or(toml::table{});
}

TEST(DecodeToken, AnythingButBase64OfUtf8JsonObjectIsEmpty) {
    EXPECT_EQ(DaemonConfig::decodeToken(base64(R"({"node_id":"n1","area_id":7})"))["node_id"],
              "n1");
    struct Row {
        const char* what;
        QString token;
    };
    // Each row breaks one stage of the decoding: Base64, then UTF-8, then JSON, then the demand
    // for an object at the top.
    const Row rows[] = {
        {"not Base64", "!!!not-base64!!!"},
        {"not UTF-8", base64("\xff\xfe{\"node_id\":1}")},
        {"not JSON", base64("node_id=1")},
        {"a JSON array", base64(R"([{"node_id":1}])")},
        {"empty", ""},
    };
    for (const Row& row : rows) {
        const auto decoded = DaemonConfig::decodeToken(row.token);
        // The type is tested as well, because an empty array and a JSON null also report
        // themselves as empty.
        EXPECT_TRUE(decoded.is_object() && decoded.empty()) << row.what;
    }
}

class DaemonConfigTest : public ::testing::Test {
protected:
    TempFolders temp;
};

TEST_F(DaemonConfigTest, IdsAreTheTokensFieldsAsText) {
    DaemonConfig& config =
        DaemonConfig::getInstance(withToken(base64(R"({"node_id":12,"area_id":"cn-east"})")));
    // The token holds the number 12 and the text cn-east; both come out as text, the number as
    // "12".
    EXPECT_EQ(config.nodeId(), "12");
    EXPECT_EQ(config.areaId(), "cn-east");
    EXPECT_EQ(config.token(), base64(R"({"node_id":12,"area_id":"cn-east"})"));
    EXPECT_EQ(DaemonConfig::getInstance().value(), &config);

    // Once found, the ids stay even when a later configuration names others.
    DaemonConfig::getInstance(withToken(base64(R"({"node_id":99,"area_id":"x"})")));
    EXPECT_EQ(config.nodeId(), "12");
    EXPECT_EQ(config.areaId(), "cn-east");
}

TEST_F(DaemonConfigTest, ARelativeStoragePathLiesInTheInstallFoldersZeltoL2) {
    // The TOML escapes make the value "./data" followed by a carriage return and a line feed. The
    // result ends in zeltoL2/data, so the leading dot and the line break at the end are both
    // dropped.
    DaemonConfig& config =
        DaemonConfig::getInstance(parse("[Storage]\nPath = \"./data\\r\\n\"\nStorageGB = 10\n"));
    EXPECT_EQ(config.storagePath(),
              QDir::toNativeSeparators(QDir(temp.install()).filePath("zeltoL2/data")));
    // The parent folder has to exist once the path has been read.
    EXPECT_TRUE(QDir(QDir(temp.install()).filePath("zeltoL2")).exists());

    // An absolute path is returned as it stands and is not moved under the install folder.
    DaemonConfig::getInstance(parse("[Storage]\nPath = \"/srv/zelto\"\n"));
    EXPECT_EQ(config.storagePath(), "/srv/zelto");
}

TEST_F(DaemonConfigTest, TheShippedFileIsAStorageConfigurationWithItsFolderInTheInstallFolder) {
    ASSERT_TRUE(temp.copyShippedConfig());
    QFile file(QDir(temp.install()).filePath("assets/configs/config.toml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto map = toml_text::parse(QString::fromUtf8(file.readAll()));
    ASSERT_TRUE(map) << map.error().message.toStdString();
    // The map is moved into the configuration and must not be used after this call.
    DaemonConfig& config = DaemonConfig::getInstance(std::move(*map));
    EXPECT_TRUE(config.storagePath().startsWith(
        QDir::toNativeSeparators(QDir(temp.install()).filePath("zeltoL2/"))))
        << config.storagePath().toStdString();
    // Only a positive size is demanded, so the shipped number may change without touching this
    // test.
    EXPECT_GT(config.storageGB(), 0);
    EXPECT_FALSE(config.locatorURL().isEmpty());
}

TEST_F(DaemonConfigTest, MissingOrMistypedValuesReadAsDefaults) {
    // The rows stand for absent sections, sections that are no tables, and proper sections with
    // values of the wrong type. Nothing is converted: the text "10" as StorageGB reads as 0, not
    // as 10.
    const char* rows[] = {
        "",
        "Storage = 5\nNetwork = \"x\"\nBasic = [1]\n",
        "[Storage]\nPath = 1\nStorageGB = \"10\"\n[Network]\nLocatorURL = 3\n[Basic]\nToken = "
        "false\n",
    };
    for (const char* text : rows) {
        DaemonConfig& config = DaemonConfig::getInstance(parse(text));
        EXPECT_EQ(config.storagePath(), "") << text;
        EXPECT_EQ(config.storageGB(), 0) << text;
        EXPECT_EQ(config.locatorURL(), "") << text;
        EXPECT_EQ(config.token(), "") << text;
    }
}

TEST_F(DaemonConfigTest, SettersMakeTheStorageSectionAndKeepEverythingElse) {
    DaemonConfig& config = DaemonConfig::getInstance(
        parse("[Network]\nLocatorURL = \"https://l\"\nExtra = [1, 2]\n[Custom]\nkeep = true\n"));
    // The map has no Storage section yet, so the first setter has to create it and the second has
    // to add to it without losing the size.
    config.setStorageGB(20);
    config.setStoragePath("D:\\zeltoStorage");
    EXPECT_EQ(config.storageGB(), 20);
    EXPECT_EQ(config.storagePath(), "D:\\zeltoStorage");
    EXPECT_EQ(config.locatorURL(), "https://l");

    // The written text is parsed again instead of compared, so the writer's order and spacing do
    // not matter, only the values. The Custom section and the Extra key have no accessor of their
    // own and show that unknown settings survive.
    const auto written = toml_text::parse(config.toTomlText());
    ASSERT_TRUE(written);
    EXPECT_EQ((*written)["Storage"]["StorageGB"].value_or(0), 20);
    EXPECT_EQ((*written)["Storage"]["Path"].value_or(std::string()), "D:\\zeltoStorage");
    EXPECT_EQ((*written)["Custom"]["keep"].value_or(false), true);
    EXPECT_EQ((*written)["Network"]["Extra"].as_array()->size(), 2u);

    // Here Storage exists but is a text. The setter replaces it with a table, as the size could
    // not be stored otherwise.
    DaemonConfig::getInstance(parse("Storage = \"not a table\"\n"));
    config.setStorageGB(5);
    EXPECT_EQ(config.storageGB(), 5);
}

TEST_F(DaemonConfigTest, TheJsonFormIsTheMap) {
    const DaemonConfig& config = DaemonConfig::getInstance(
        parse("[Storage]\nStorageGB = 10\nRatio = 0.5\n[Basic]\nToken = \"t\"\nOn = true\n"));
    // Both sides go through the same parser and are compared as values, so key order and spacing
    // are ignored while types still count: 10 stays a number and true stays a boolean.
    EXPECT_EQ(nlohmann::json::parse(config.toJson().dump()),
              nlohmann::json::parse(
                  R"({"Storage":{"StorageGB":10,"Ratio":0.5},"Basic":{"Token":"t","On":true}})"));
}

TEST(MergeConfigs, NewerKeysWinSectionBySection) {
    const toml::table base = parse(
        "[Storage]\nPath = \"a\"\nStorageGB = 10\n[Network]\nLocatorURL = "
        "\"https://base\"\n[Local]\nmine = 1\n");
    const toml::table newer = parse(
        "[Storage]\nStorageGB = 20\n[CPU]\nCores = 4\n[Unknown]\nx = 1\n[Basic]\nToken = \"t\"\n");
    // Storage has Path "a" and size 10 in the base and size 20 in the newer map, which merges to
    // "a" and 20: keys are replaced one by one, not whole sections. CPU and Basic are taken from
    // the newer map although the base lacks them, and Local stays although the newer map lacks it.
    // Unknown, which only the newer map has, is left out.
    const auto merged = DaemonConfig::mergeConfigs(base, newer);
    ASSERT_TRUE(merged) << merged.error().message.toStdString();
    EXPECT_EQ((*merged)["Storage"]["Path"].value_or(std::string()), "a");
    EXPECT_EQ((*merged)["Storage"]["StorageGB"].value_or(0), 20);
    EXPECT_EQ((*merged)["Network"]["LocatorURL"].value_or(std::string()), "https://base");
    EXPECT_EQ((*merged)["CPU"]["Cores"].value_or(0), 4);
    EXPECT_EQ((*merged)["Basic"]["Token"].value_or(std::string()), "t");
    EXPECT_EQ((*merged)["Local"]["mine"].value_or(0), 1);
    EXPECT_FALSE(merged->contains("Unknown"));
}

TEST(MergeConfigs, ASectionThatIsNoTableFails) {
    struct Row {
        const char* base;
        const char* newer;
    };
    // The fault lies in the newer map in the first row and in the base in the second, and either
    // one stops the merge.
    const Row rows[] = {
        {"[Storage]\nPath = \"a\"\n", "Storage = 5\n"},
        {"Storage = \"x\"\n", "[Storage]\nPath = \"a\"\n"},
    };
    for (const Row& row : rows) {
        const auto merged = DaemonConfig::mergeConfigs(parse(row.base), parse(row.newer));
        EXPECT_FALSE(merged) << row.base << row.newer;
        // The error may be read only after a failure, so an unexpected success gives an empty
        // text, which fails the next check.
        const QString error = merged ? QString() : merged.error().message;
        EXPECT_TRUE(error.contains("Storage")) << error.toStdString();
    }
    // A mistyped section that the newer map does not touch is carried over as it is.
    EXPECT_TRUE(DaemonConfig::mergeConfigs(parse("Storage = 5\n"), parse("[CPU]\nCores = 1\n")));
}

}  // namespace
