/*
 * Covers the asset configuration and the patch that carries its locator URL into the storage
 * node's own file. TomlConfig keeps one loaded table for the process: load and loadText fill it
 * and return an empty text on success or the error message otherwise, and getUrl looks up dotted
 * keys in it. updateLocatorUrl turns one text into another, and updateConfigToml applies it to the
 * file with the URL from the loaded table. Neither of these two returns an error, so their
 * failures are read from the log buffer.
 */
#include "config/toml_config.h"
#include "config/app_config.h"
#include "config/toml_text.h"
#include "support/run_task.h"
#include "support/small_stack.h"
#include "support/temp_folders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class TomlConfigTest : public ::testing::Test {
protected:
    // The loaded table is static and would otherwise reach the next test in the same process. This
    // body runs before the temporary folders, which are a member, are removed.
    ~TomlConfigTest() override { TomlConfig::unload(); }
    QString load() { return testing_support::runTask(TomlConfig::load()); }
    TempFolders temp;
};

TEST_F(TomlConfigTest, TheShippedFileHoldsEveryBaseUrlWithoutATrailingSlash) {
    ASSERT_TRUE(temp.copyShippedConfig());
    ASSERT_EQ(load(), "");
    const char* keys[] = {"Network.WebServerURL",     "Network.WebServerURLT4",
                          "Network.NodeInfoURL",      "Network.NodeInfoURLT4",
                          "Network.AgentServerURLT4", "Network.StorageURL",
                          "Network.LocatorURL"};
    for (const char* key : keys) {
        const Result<QString> url = TomlConfig::getUrl(key);
        ASSERT_TRUE(url.has_value()) << url.error().message.toStdString();
        EXPECT_TRUE(url.value().startsWith("https://127.0.0.1:18443")) << key;
        // Callers can then append a path that starts with a slash without doubling it.
        EXPECT_FALSE(url.value().endsWith('/')) << key;
    }
    const Result<bool> debug = AppConfig::isDebug();
    ASSERT_TRUE(debug) << debug.error().message.toStdString();
    EXPECT_FALSE(*debug);
}

TEST_F(TomlConfigTest, LookupFailuresNameTheKey) {
    ASSERT_EQ(TomlConfig::loadText(
                  "[Network]\nWebServerURL = \"https://a\"\nPort = 5\n[Deep.Inner]\nKey = \"v\"\n"),
              "");
    struct Row {
        const char* key;
        const char* error;
    };
    // A key can fail in two ways. It leads to something that is no text, such as the Network table
    // or the number 5, or it leads nowhere. A key that goes on past a text, as in the fifth row,
    // counts as not found, and so does the empty key.
    const Row rows[] = {
        {"Network",
         "Error fetching URL for 'Network': Value for 'Network' is not a valid string URL."},
        {"Network.Port",
         "Error fetching URL for 'Network.Port': Value for 'Network.Port' is not a valid string "
         "URL."},
        {"Network.Missing",
         "Error fetching URL for 'Network.Missing': Key 'Network.Missing' not found."},
        {"Nope.Key", "Error fetching URL for 'Nope.Key': Key 'Nope.Key' not found."},
        {"Network.WebServerURL.more",
         "Error fetching URL for 'Network.WebServerURL.more': Key 'Network.WebServerURL.more' not "
         "found."},
        {"", "Error fetching URL for '': Key '' not found."},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TomlConfig::getUrl(row.key).error().message, row.error) << row.key;
    // The header [Deep.Inner] makes one table inside another, so a key of three parts passes
    // through two tables.
    EXPECT_EQ(TomlConfig::getUrl("Deep.Inner.Key").value(), "v");
}

TEST_F(TomlConfigTest, AMissingOrDamagedFileLeavesNothingLoaded) {
    // A good text is loaded first, so the lookup below can fail only if the failed load has
    // dropped the earlier table.
    ASSERT_EQ(TomlConfig::loadText("[Network]\nWebServerURL = \"https://a\"\n"), "");
    const QString missing = load();
    EXPECT_TRUE(missing.startsWith("Error loading TOML file: ")) << missing.toStdString();
    EXPECT_FALSE(TomlConfig::getUrl("Network.WebServerURL").has_value());

    // The header lacks its closing bracket, so the file is there but does not parse.
    TempFolders::writeFile(temp.install(), "assets/configs/config.toml",
                           "[Network\nWebServerURL = \"https://a\"\n");
    const QString damaged = load();
    EXPECT_TRUE(damaged.startsWith("Error loading TOML file: ")) << damaged.toStdString();
    const Result<QString> url = TomlConfig::getUrl("Network.WebServerURL");
    EXPECT_TRUE(url.error().message.startsWith("Error fetching URL for 'Network.WebServerURL': "))
        << url.error().message.toStdString();
}

// Thousands of dotted parts would overflow a thread's stack inside the parser: such a
// text is refused with the reader's error before it is parsed, for the asset
// configuration and the storage node's configuration (both read through toml_text).
TEST_F(TomlConfigTest, KeysWithThousandsOfPartsAreRefusedBeforeParsing) {
    QStringList parts;
    for (int i = 0; i < 4000; ++i) parts << QStringLiteral("k%1").arg(i);
    const QString dotted = parts.join(QLatin1Char('.'));
    struct Row {
        const char* what;
        QString text;
    };
    // Each form in which TOML accepts dotted names needs the limit. The last row puts a quoted
    // part between every two plain ones, with blanks around the dots, so a count that only knows
    // bare names joined by dots would miss it.
    const Row rows[] = {
        {"dotted key", QStringLiteral("[Network]\n") + dotted + QStringLiteral(" = 1\n")},
        {"table header", QStringLiteral("[") + dotted + QStringLiteral("]\nx = 1\n")},
        {"array-of-tables header", QStringLiteral("[[") + dotted + QStringLiteral("]]\n")},
        {"quoted and spaced parts", QStringLiteral("a = 1\n") +
                                        parts.join(QStringLiteral(" . \"q\" . ")) +
                                        QStringLiteral(" = 2\n")},
    };
    for (const Row& row : rows) {
        // The small stack makes the order matter: a parser that descended into these names before
        // the count was checked could overflow here instead of returning an error. The same texts
        // then go straight to toml_text::parse, without TomlConfig around it.
        const QString error =
            testing_support::onSmallStack([&] { return TomlConfig::loadText(row.text); });
        EXPECT_TRUE(error.startsWith(QStringLiteral(
            "Error loading TOML file: a key or table name has more than 64 dotted parts")))
            << row.what << ": " << error.toStdString();
        const auto table =
            testing_support::onSmallStack([&] { return toml_text::parse(row.text); });
        EXPECT_FALSE(table) << row.what;
    }
    EXPECT_EQ(TomlConfig::loadText(QStringLiteral("[Network]\nerror = \"line 2\"\n") + dotted +
                                   QStringLiteral(" = 1\n")),
              QStringLiteral("Error loading TOML file: a key or table name has more than 64 dotted "
                             "parts (line 3, column 1)"));

    // The limit is inclusive: exactly kMaxKeyParts parts still load.
    QStringList allowed;
    for (int i = 0; i < toml_text::kMaxKeyParts; ++i) allowed << QStringLiteral("k%1").arg(i);
    // Dots in a comment, in the number 3.25 and inside a quoted URL belong to no key and must not
    // be counted.
    EXPECT_EQ(TomlConfig::loadText(QStringLiteral("# a.b.c\nf = 3.25\n[") +
                                   allowed.join(QLatin1Char('.')) +
                                   QStringLiteral("]\nurl = \"https://a.b.c.d/e.f\"\n")),
              QString());
}

TEST_F(TomlConfigTest, DebugBuildIsTheEnvironmentDebug) {
    ASSERT_EQ(TomlConfig::loadText("[BuildConfig]\nEnv = \"debug\"\n"), "");
    EXPECT_TRUE(AppConfig::isDebug().value_or(false));
    // Loading replaces the whole table, so the earlier Env is gone. An absent Env is reported as
    // an error and not taken as false, which lets the caller tell it from a release build.
    ASSERT_EQ(TomlConfig::loadText("[Network]\n"), "");
    const Result<bool> debug = AppConfig::isDebug();
    ASSERT_FALSE(debug);
    EXPECT_EQ(debug.error().message,
              "Error fetching URL for 'BuildConfig.Env': Key 'BuildConfig.Env' not found.");
}

// The storage node's configuration after the patch: the URL, read back by a TOML
// parser from the [Network] table.
QString locatorOf(const QString& text) {
    // The two markers tell a text that does not parse from one that lacks the key, and neither can
    // equal a URL used in these tests.
    const auto table = toml_text::parse(text);
    if (!table) return "<no TOML>";
    return QString::fromStdString(
        (*table)["Network"]["LocatorURL"].value_or(std::string("<absent>")));
}

QString lastNote() {
    // The buffer ends in a line break, so splitting without skipping empty parts would give an
    // empty last note.
    const QStringList notes = TomlConfig::logBuffer().split('\n', Qt::SkipEmptyParts);
    return notes.isEmpty() ? QString() : notes.last();
}

// A failure's note, followed by the note of where it was met.
QString failureNote() {
    const QStringList notes = TomlConfig::logBuffer().split('\n', Qt::SkipEmptyParts);
    // The size is checked first, since with fewer than two notes the index below would be
    // negative.
    if (notes.size() < 2 || notes.last() != "Stack trace: TomlConfig::updateLocatorUrl")
        return "<no trace after the failure>";
    return notes[notes.size() - 2];
}

TEST(UpdateLocatorUrl, ReplacesTheTwoBlankLineOrLeavesAnEqualOne) {
    const QString url = "https://locator.example/v2";
    const QString text =
        "[Network]\n  LocatorURL = \"https://old.example\"\n  Other = 1\n[Storage]\n  Path = "
        "\"./d\"\n";
    // Only the value between the quotes changes. The indentation, the neighbouring key and the
    // other section have to come back character for character.
    const QString patched = TomlConfig::updateLocatorUrl(text, url);
    EXPECT_EQ(patched,
              "[Network]\n  LocatorURL = \"https://locator.example/v2\"\n  Other = 1\n[Storage]\n  "
              "Path = \"./d\"\n");
    EXPECT_EQ(lastNote(), "LocatorURL changed: https://old.example → https://locator.example/v2");

    // A second patch with the same URL gives back the same text and notes that nothing changed, so
    // the step can be repeated at each start.
    EXPECT_EQ(TomlConfig::updateLocatorUrl(patched, url), patched);
    EXPECT_EQ(lastNote(), "LocatorURL unchanged, no update required.");
}

TEST(UpdateLocatorUrl, TheResultIsAlwaysAValidConfigurationWithOneLocatorUrl) {
    const QString url = "https://locator.example/v2";
    struct Row {
        const char* what;
        const char* text;
    };
    // The rows vary what a search for one fixed line would trip over: other indentation, no such
    // line, no Network table, and other line ends. In the row without a final line break, a table
    // appended directly would give "StorageGB = 10[Network]", which is no TOML.
    const Row rows[] = {
        {"four blanks",
         "[Network]\n    LocatorURL = \"https://old\"\n[Storage]\n  StorageGB = 10\n"},
        {"a tab", "[Network]\n\tLocatorURL = \"https://old\"\n[Storage]\n  StorageGB = 10\n"},
        {"no line, Network not last", "[Network]\n  Port = 1\n\n[Storage]\n  StorageGB = 10\n"},
        {"no Network table", "[Storage]\n  StorageGB = 10\n"},
        {"no Network table, no final line break", "[Storage]\n  StorageGB = 10"},
        {"empty file", ""},
        {"Windows line ends",
         "[Network]\r\n  LocatorURL = \"https://old\"\r\n[Storage]\r\n  StorageGB = 10\r\n"},
    };
    for (const Row& row : rows) {
        const QString patched = TomlConfig::updateLocatorUrl(row.text, url);
        EXPECT_EQ(locatorOf(patched), url) << row.what << "\n" << patched.toStdString();
        // One occurrence shows that the old line was replaced and no second one added; TOML
        // forbids defining a key twice in one table.
        EXPECT_EQ(patched.count("LocatorURL"), 1) << row.what;
        const auto table = toml_text::parse(patched);
        // The empty row has no Storage section to preserve, so the size is checked only where the
        // input had one.
        if (QString(row.text).contains("StorageGB")) {
            ASSERT_TRUE(table);
            EXPECT_EQ((*table)["Storage"]["StorageGB"].value_or(0), 10) << row.what;
        }
    }
}

TEST(UpdateLocatorUrl, KeepsWindowsLineEnds) {
    const QString patched = TomlConfig::updateLocatorUrl(
        "[Network]\r\n  LocatorURL = \"https://old\"\r\n", "https://new");
    // The replaced line keeps its carriage return, so the file does not end up with mixed line
    // ends.
    EXPECT_EQ(patched, "[Network]\r\n  LocatorURL = \"https://new\"\r\n");
}

TEST(UpdateLocatorUrl, AUrlCannotEscapeItsString) {
    // The URL holds a quote, line breaks, a table header and backslashes. Copied in as it is, its
    // quote would close the string early and the rest would be read as a Storage section. Escaped,
    // it reads back character for character and no such section appears.
    const QString hostile = "https://x\" \n[Storage]\nPath = \"C:\\\\";
    const QString patched =
        TomlConfig::updateLocatorUrl("[Network]\n  LocatorURL = \"https://old\"\n", hostile);
    EXPECT_EQ(locatorOf(patched), hostile);
    const auto table = toml_text::parse(patched);
    ASSERT_TRUE(table);
    EXPECT_FALSE(table->contains("Storage"));
}

TEST(UpdateLocatorUrl, ATextThatCannotBePatchedSafelyIsLeftAlone) {
    // The header is never closed, so the text does not parse and there is no setting to replace.
    // The same text comes back, and only the notes tell the caller that the patch failed.
    const QString broken = "[Network\n  Port = 1\n";
    EXPECT_EQ(TomlConfig::updateLocatorUrl(broken, "https://new"), broken);
    EXPECT_TRUE(failureNote().startsWith("Error updating LocatorURL: "))
        << TomlConfig::logBuffer().toStdString();
}

TEST(TomlText, EveryTextItWritesReadsBack) {
    // These values rule out the simple ways of quoting. A TOML literal string cannot hold an
    // apostrophe, three in a row end a multi-line literal, and backslashes need escaping in a
    // basic string.
    const char* const values[] = {"x = \"''''''''inside\"\n", "C:\\Users\\node", "it's '''",
                                  "tab\there"};
    for (const char* value : values) {
        toml::table table;
        table.insert("a", std::string(value));
        const auto again = toml_text::parse(toml_text::write(table));
        ASSERT_TRUE(again) << value << ": " << again.error().message.toStdString();
        EXPECT_EQ((*again)["a"].value_or(std::string()), value);
    }
}

TEST(UpdateLocatorUrl, ALookalikeLineInsideAMultiLineTextIsNeverChanged) {
    // The first line that looks like the setting is part of Note's text, while the real setting
    // below already has the wanted URL. A search by line alone would therefore rewrite the note.
    const QString text =
        "[Network]\n  Note = \"\"\"\n  LocatorURL = \"inside\"\n\"\"\"\n  LocatorURL = "
        "\"https://new\"\n";
    const QString patched = TomlConfig::updateLocatorUrl(text, "https://new");
    const auto table = toml_text::parse(patched);
    ASSERT_TRUE(table);
    // TOML drops the line break right after the opening quotes, so the value starts with the two
    // blanks.
    EXPECT_EQ((*table)["Network"]["Note"].value_or(std::string()), "  LocatorURL = \"inside\"\n");
    // The patch is given up because it would alter Note. Comparing the settings before and after
    // is what protects values the search cannot tell apart.
    EXPECT_EQ(failureNote(), "Error updating LocatorURL: the patch would change other settings");
}

class UpdateConfigToml : public TomlConfigTest {
protected:
    QString repoConfig() const {
        // This is the storage node's file in the application support folder. The asset
        // configuration has the same file name but lies in the install folder.
        return QDir(temp.appSupport()).filePath("zeltoL2/.zeltoedge/config.toml");
    }
    QString read(const QString& path) const {
        QFile file(path);
        // A file that cannot be opened reads as an empty text, which then fails the comparison
        // with the expected contents.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(UpdateConfigToml, WritesTheConfiguredLocatorUrlIntoTheStorageNodesFile) {
    ASSERT_TRUE(temp.copyShippedConfig());
    ASSERT_EQ(load(), "");
    TempFolders::writeFile(
        temp.appSupport(), "zeltoL2/.zeltoedge/config.toml",
        "[Network]\n  LocatorURL = \"https://old\"\n[Storage]\n  StorageGB = 7\n");
    testing_support::runTask(TomlConfig::updateConfigToml());
    // The expected URL comes from the loaded configuration, not from a literal, and is read from
    // the file through a parser, so the layout of the line does not matter.
    EXPECT_EQ(locatorOf(read(repoConfig())), TomlConfig::getUrl("Network.LocatorURL").value());
    const QString notes = TomlConfig::logBuffer();
    EXPECT_TRUE(notes.startsWith("Config file path: " + repoConfig() + "\n"))
        << notes.toStdString();
    EXPECT_TRUE(notes.contains("Target LocatorURL: https://127.0.0.1:18443/locator\n"));
    EXPECT_TRUE(notes.endsWith("Config update completed.\n")) << notes.toStdString();
    // The folder may hold nothing but the configuration afterwards, so no temporary or backup file
    // stays behind. Hidden files are listed too, since a leftover could have a name that begins
    // with a dot.
    EXPECT_EQ(QDir(QFileInfo(repoConfig()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"config.toml"});
}

TEST_F(UpdateConfigToml, AMissingFileIsOnlyNoted) {
    ASSERT_TRUE(temp.copyShippedConfig());
    ASSERT_EQ(load(), "");
    testing_support::runTask(TomlConfig::updateConfigToml());
    // The update changes an existing file only. It does not create one with nothing but the URL in
    // it.
    EXPECT_FALSE(QFile::exists(repoConfig()));
    EXPECT_TRUE(TomlConfig::logBuffer().endsWith(
        "Error updating config: Config file does not exist: " + repoConfig() +
        "\nStack trace: TomlConfig::updateConfigToml\n"))
        << TomlConfig::logBuffer().toStdString();
}

TEST_F(UpdateConfigToml, WithoutAConfiguredUrlTheFileStaysAsItWas) {
    // The text loads without an error, because a missing key is noticed only when it is looked up.
    // The update then has no URL to write and must leave the file as it is.
    ASSERT_EQ(TomlConfig::loadText("[Network]\n"), "");
    const QByteArray original = "[Network]\n  LocatorURL = \"https://old\"\n";
    TempFolders::writeFile(temp.appSupport(), "zeltoL2/.zeltoedge/config.toml", original);
    testing_support::runTask(TomlConfig::updateConfigToml());
    EXPECT_EQ(read(repoConfig()), QString::fromUtf8(original));
    EXPECT_TRUE(TomlConfig::logBuffer().contains(
        "Error updating config: Error fetching URL for 'Network.LocatorURL'"));
    EXPECT_TRUE(TomlConfig::logBuffer().endsWith("\nStack trace: TomlConfig::updateConfigToml\n"));
}

}  // namespace
