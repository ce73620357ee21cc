/*
 * Checks what start-up removes from the environment and the command line, which working folder it
 * leaves, and what environment a child process is given. Table tests feed rows to one function and
 * compare results, while others set real process variables first and then read back what the call
 * left or copied. The folder comparison asks QCoreApplication for its path, so an application
 * object has to exist before these tests run.
 */
#include "platform/clean_start.h"
#include "platform/child_environment.h"
#include "platform/qt_plugin_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace platform {
namespace {

TEST(CleanStart, OnlyThePluginFoldersOfTheEnvironmentGo) {
    struct Row {
        const char* name;
        bool removed;
    };
    // Names match whole and with their case: QT_PLUGIN_PATH goes, while qt_plugin_path and the
    // longer QT_PLUGIN_PATHS stay.
    const Row rows[] = {
        {"QT_PLUGIN_PATH", true},   {"QT_QPA_PLATFORM_PLUGIN_PATH", true},
        {"QT_QPA_PLATFORM", false}, {"QT_STYLE_OVERRIDE", false},
        {"qt_plugin_path", false},  {"PATH", false},
        {"QT_PLUGIN_PATHS", false},
    };
    for (const Row& row : rows) EXPECT_EQ(removedAtStart(row.name), row.removed) << row.name;
}

TEST(CleanStart, RemovesThemAndStartsInTheProgramsFolder) {
    setenv("QT_PLUGIN_PATH", "/tmp/planted", 1);
    setenv("QT_QPA_PLATFORM_PLUGIN_PATH", "/tmp/planted", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::filesystem::path before = std::filesystem::current_path();
    // Starts from the root, so that the folder check below shows a move made by cleanStart and not
    // the folder the test was run from.
    std::filesystem::current_path("/");
    cleanStart();
    EXPECT_EQ(std::getenv("QT_PLUGIN_PATH"), nullptr);
    EXPECT_EQ(std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"), nullptr);
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen");
    ASSERT_TRUE(programFolder());
    EXPECT_EQ(std::filesystem::current_path(), *programFolder());
    // Canonical paths resolve links and dots, so two spellings of the same folder compare equal.
    EXPECT_EQ(QDir(QString::fromStdString(programFolder()->string())).canonicalPath(),
              QDir(QCoreApplication::applicationDirPath()).canonicalPath());
    std::filesystem::current_path(before);
}

TEST(CleanStart, QtLoadsItsOwnInstalledPlugins) {
    EXPECT_EQ(qtPluginFolders(), QStringList{QLibraryInfo::path(QLibraryInfo::PluginsPath)});
}

TEST(CleanStart, QtOptionsThatLoadCodeLeaveTheCommandLine) {
    struct Row {
        std::vector<std::string> given;
        std::vector<std::string> kept;
    };
    // A dropped option takes the next word with it as its value, unless the value is joined by an
    // equals sign: "-style=fusion" goes alone, then "-plugin" goes with "evdev". One dash or two
    // makes no difference, and an option at the very end may lack its value. Names match whole, so
    // "-stylesheet" survives although it begins with "-style".
    const std::vector<Row> rows = {
        {{"client"}, {"client"}},
        {{"client", "-platformpluginpath", "/tmp/x", "-v"}, {"client", "-v"}},
        {{"client", "--platform", "minimal", "x"}, {"client", "x"}},
        {{"client", "-style=fusion", "-plugin", "evdev"}, {"client"}},
        {{"client", "-platformtheme", "gtk3", "-reverse"}, {"client", "-reverse"}},
        {{"client", "-style"}, {"client"}},
        {{"-platform"}, {"-platform"}},  // the program's own name is no option
        {{"client", "platform", "-stylesheet", "a.qss"},
         {"client", "platform", "-stylesheet", "a.qss"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> words = row.given;
        std::vector<char*> argv;
        // The pointers lead into the strings of words, which must therefore stay alive and
        // unchanged until the kept texts are copied.
        for (std::string& word : words) argv.push_back(word.data());
        const std::vector<char*> kept =
            withoutQtLoadOptions(static_cast<int>(argv.size()), argv.data());
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.back(), nullptr);
        std::vector<std::string> texts;
        // Stops before the closing null pointer, from which no string can be built.
        for (size_t i = 0; i + 1 < kept.size(); ++i) texts.emplace_back(kept[i]);
        EXPECT_EQ(texts, row.kept) << row.given.size();
    }
}

// A literal with its inner null characters (and without the one that ends it).
template <size_t N>
std::u16string withNulls(const char16_t (&text)[N]) {
    // N counts the literal's closing null, hence N - 1. Passing the length keeps the inner nulls;
    // a pointer alone would end the text at the first one.
    return std::u16string(text, N - 1);
}

TEST(ChildEnvironment, WindowsBlockIsSortedWithoutCaseAndEndsTwice) {
    struct Row {
        EnvironmentEntries entries;
        std::u16string block;
    };
    // Each entry ends with a null and the block with one more, so b=2 and A=1 become A=1, null,
    // b=2, null, null. An empty list still gives two nulls.
    const std::vector<Row> rows = {
        {{}, std::u16string(2, u'\0')},
        {{{u"b", u"2"}, {u"A", u"1"}}, withNulls(u"A=1\0b=2\0\0")},
        {{{u"Path", u"C:\\x"}, {u"ComSpec", u"c"}, {u"TEMP", u"t"}},
         withNulls(u"ComSpec=c\0Path=C:\\x\0TEMP=t\0\0")},
    };
    for (const Row& row : rows) EXPECT_EQ(environmentBlock(row.entries), row.block);
}

TEST(ChildEnvironment, ThisMachinesStandInsKeepTheirSettingsAndTempIsOurs) {
    setenv("FAKE_WINDOWS_STATE", "/tmp/state", 1);
    setenv("TEMP", "/tmp/users-own", 1);
    setenv("TMP", "/tmp/users-own", 1);
    const EnvironmentEntries entries = childEnvironment("/srv/client/temp");
    // Walks the whole list and does not stop at the first match, so a TEMP added beside the
    // inherited one fails as a duplicate. A missing name gives nullopt, which equals no text.
    auto value = [&](const std::u16string& name) -> std::optional<std::u16string> {
        std::optional<std::u16string> found;
        for (const auto& [key, text] : entries)
            if (key == name) {
                EXPECT_FALSE(found) << "twice";
                found = text;
            }
        return found;
    };
    EXPECT_EQ(value(u"FAKE_WINDOWS_STATE"), u"/tmp/state");
    EXPECT_EQ(value(u"TEMP"), u"/srv/client/temp");
    EXPECT_EQ(value(u"TMP"), u"/srv/client/temp");
    EXPECT_EQ(value(u"PATH"), std::filesystem::path(std::getenv("PATH")).u16string());
    // Without a folder of its own the child keeps the system's.
    for (const auto& [key, text] : childEnvironment({})) {
        if (key == u"TEMP") {
            EXPECT_EQ(text, u"/tmp/users-own");
        }
    }
}

}  // namespace
}  // namespace platform
