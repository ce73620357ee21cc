/*
 * Exercises the preferences store, which lives in static functions and is kept in one JSON file in
 * the application support folder. init() must succeed before reads and writes work, and close()
 * must come before another init(). The getters return nothing when a key is absent or of another
 * type, while value() takes a preference and falls back to its absent value. The bind key and the
 * user code are stored in a protected form that depends on a key file in the user's configuration
 * folder.
 */
#include "support/log_capture.h"
#include "support/temp_folders.h"
#include "utils/preferences_helper.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <variant>

namespace {

class Preferences : public ::testing::Test {
protected:
    // Returns nothing because ASSERT_TRUE can only be used in a void function. The store's own
    // error text is added to the failure.
    void open() {
        const Result<> opened = PreferencesHelper::init();
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
    }
    // A file that can't be opened gives empty bytes.
    QByteArray fileBytes() const {
        QFile file(PreferencesHelper::filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Closing first drops the state in memory, so later reads show what really reached the file.
    void reopen() {
        PreferencesHelper::close();
        open();
    }
    TempFolders temp;
};

// The path is known without opening the store.
TEST_F(Preferences, TheStoreIsTheFileInTheApplicationSupportFolder) {
    EXPECT_EQ(PreferencesHelper::filePath(),
              QDir(temp.appSupport()).filePath("shared_preferences.json"));
}

TEST_F(Preferences, EveryKeyReadsItsAbsentValueFromAnEmptyStore) {
    open();
    using Row = std::variant<TextPreference, BoolPreference, IntPreference>;
    // The three preference types have no common base here, so a variant holds whichever one the
    // row uses and std::visit picks the matching value() call.
    struct Expected {
        Row pref;
        const char* key;
        QVariant absent;
    };
    // Key texts and absent values are spelled out again instead of taken from Prefs. Changing
    // either there fails here; a changed key would no longer find values that are already stored.
    const Expected rows[] = {
        {Prefs::langCode, "langCode", "en"},
        {Prefs::countryCode, "countryCode", "US"},
        {Prefs::deviceId, "deviceId", ""},
        {Prefs::localIp, "local_ip", ""},
        {Prefs::proxyIp, "proxy_ip", ""},
        {Prefs::md5, "md5", ""},
        {Prefs::md5Hash, "md5Hash", ""},
        {Prefs::bindKey, "bindKey", ""},
        {Prefs::hasT4Bind, "hasT4Bind", false},
        {Prefs::checkVpm, "check_vpm", false},
        {Prefs::tooltipClosedDate, "tooltip_closed_date", ""},
        {Prefs::lastUpdatePopupDate, "last_update_popup_date", ""},
        {Prefs::lastCleanDate, "lastCleanDate", ""},
        {Prefs::restartWindowsCount, "restart_windows_count", 0},
        {Prefs::userCode, "userCode", ""},
        {Prefs::userAddress, "userAddress", ""},
        {Prefs::copyFileStatus, "copyFileStatus", ""},
        {Prefs::cancelPath, "cancelPath", ""},
        {Prefs::failurePath, "failurePath", ""},
        {Prefs::oldPath, "oldPath", ""},
        {Prefs::newStorePath, "newStorePath", ""},
        {Prefs::bandwidth, "bandwidth", ""},
    };
    for (const Expected& row : rows) {
        std::visit(
            [&row](const auto& pref) {
                EXPECT_STREQ(pref.key, row.key);
                EXPECT_EQ(QVariant::fromValue(PreferencesHelper::value(pref)), row.absent)
                    << row.key;
            },
            row.pref);
        // The absent value comes from value() alone. It isn't written into the store, so the plain
        // getter still finds nothing.
        EXPECT_FALSE(PreferencesHelper::getString(row.key)) << row.key;
    }
}

// The removed key is written first, so its absence after the reopen shows that the removal reached
// the file too.
TEST_F(Preferences, ValuesOfEachTypeSurviveAReopen) {
    open();
    ASSERT_TRUE(PreferencesHelper::setString("langCode", "zh"));
    ASSERT_TRUE(PreferencesHelper::setBool("check_vpm", true));
    ASSERT_TRUE(PreferencesHelper::setInt("restart_windows_count", 3));
    ASSERT_TRUE(PreferencesHelper::setString("local_ip", "203.0.113.7"));
    ASSERT_TRUE(PreferencesHelper::remove("local_ip"));
    reopen();
    EXPECT_EQ(PreferencesHelper::getString("langCode"), "zh");
    EXPECT_EQ(PreferencesHelper::getBool("check_vpm"), true);
    EXPECT_EQ(PreferencesHelper::getInt("restart_windows_count"), 3);
    EXPECT_FALSE(PreferencesHelper::getString("local_ip"));
    EXPECT_EQ(PreferencesHelper::value(Prefs::localIp), "");
}

// Types aren't converted: the text "true" isn't read as a bool, and a bool under langCode makes
// value() fall back to "en".
TEST_F(Preferences, AValueOfAnotherTypeReadsAsAbsent) {
    open();
    ASSERT_TRUE(PreferencesHelper::setBool("langCode", true));
    ASSERT_TRUE(PreferencesHelper::setString("hasT4Bind", "true"));
    EXPECT_FALSE(PreferencesHelper::getString("langCode"));
    EXPECT_EQ(PreferencesHelper::value(Prefs::langCode), "en");
    EXPECT_FALSE(PreferencesHelper::getBool("hasT4Bind"));
    EXPECT_FALSE(PreferencesHelper::getInt("hasT4Bind"));
}

// A second init() without close() is an error with a message, not a silent success.
TEST_F(Preferences, OpensOnlyOnce) {
    open();
    const Result<> again = PreferencesHelper::init();
    EXPECT_FALSE(again);
    EXPECT_FALSE(again.error().message.isEmpty());
}

// Each failed read or write logs one line under t3 naming the key, in the order of the calls;
// isOpen() logs nothing. The capture must exist before the first call. No file may appear either,
// as an early write would otherwise create the store.
TEST_F(Preferences, NothingWorksBeforeTheStoreIsOpenAndTheLogSaysSo) {
    LogCapture logs;
    EXPECT_FALSE(PreferencesHelper::isOpen());
    EXPECT_FALSE(PreferencesHelper::setString("langCode", "zh"));
    EXPECT_FALSE(PreferencesHelper::setBool("check_vpm", true));
    EXPECT_FALSE(PreferencesHelper::remove("local_ip"));
    EXPECT_FALSE(PreferencesHelper::getString("langCode"));
    EXPECT_FALSE(PreferencesHelper::getInt("restart_windows_count"));
    EXPECT_FALSE(QFile::exists(PreferencesHelper::filePath()));
    EXPECT_EQ(logs.messages(QStringLiteral("t3")),
              (QStringList{
                  QStringLiteral("[Preferences] cannot write langCode before the store is open"),
                  QStringLiteral("[Preferences] cannot write check_vpm before the store is open"),
                  QStringLiteral("[Preferences] cannot remove local_ip before the store is open"),
                  QStringLiteral("[Preferences] cannot read langCode before the store is open"),
                  QStringLiteral("[Preferences] cannot read restart_windows_count before the "
                                 "store is open")}));
}

TEST_F(Preferences, ADamagedFileRefusesToOpenAndADeletedOneStartsEmpty) {
    // Past the nesting bound counts as damaged: a walk of such a value would overflow the stack.
    const QByteArray tooDeep =
        "{\"langCode\": " + QByteArray(60000, '[') + QByteArray(60000, ']') + "}";
    // A cut-off object, a list, a bare text, an empty file, bytes that aren't UTF-8 and an object
    // nested 60,000 levels deep. An existing but empty file is damaged too; only a missing one
    // means a new store.
    const QByteArray damaged[] = {"{\"langCode\": \"zh\"", "[\"langCode\"]", "\"zh\"", "",
                                  "\xff\xfe\x00garbage",   tooDeep};
    for (const QByteArray& bytes : damaged) {
        // Needed on each pass, since init() refuses a store that is already open. On the first
        // pass nothing is open yet and the call must do no harm.
        PreferencesHelper::close();
        TempFolders::writeFile(temp.appSupport(), "shared_preferences.json", bytes);
        const Result<> opened = PreferencesHelper::init();
        EXPECT_FALSE(opened) << bytes.toStdString();
        if (!opened) {
            EXPECT_FALSE(opened.error().message.isEmpty());
        }
        // A failed init() leaves no values behind, not even the readable start of the cut-off
        // object.
        EXPECT_FALSE(PreferencesHelper::getString("langCode"));
    }
    // Succeeds only because the refused file was left in place. Removing it is what lets the store
    // start empty.
    ASSERT_TRUE(QFile::remove(PreferencesHelper::filePath()));
    open();
    EXPECT_EQ(PreferencesHelper::value(Prefs::langCode), "en");
}

// The list under bandwidth isn't the text that preference expects, yet a write to another key
// keeps it. Indented output would add blanks on each of the 250 levels.
TEST_F(Preferences, WritesAreCompact) {
    // Nested within the bound: kept, and written back without a blank per level.
    const QByteArray nested = "{\"bandwidth\":" + QByteArray(250, '[') + QByteArray(250, ']') + "}";
    TempFolders::writeFile(temp.appSupport(), "shared_preferences.json", nested);
    open();
    ASSERT_TRUE(PreferencesHelper::setString("langCode", "zh"));
    EXPECT_EQ(fileBytes(), "{\"bandwidth\":" + QByteArray(250, '[') + QByteArray(250, ']') +
                               ",\"langCode\":\"zh\"}");
}

// Memory and file must not drift apart: a set or remove whose write fails is undone or never
// applied, so "abc" is still read.
TEST_F(Preferences, AFailedWriteKeepsTheStoredValue) {
    open();
    ASSERT_TRUE(PreferencesHelper::setString("md5", "abc"));
    // A folder where the file should be: no write can replace it, root or not.
    ASSERT_TRUE(QFile::remove(PreferencesHelper::filePath()));
    ASSERT_TRUE(QDir().mkpath(PreferencesHelper::filePath()));
    EXPECT_FALSE(PreferencesHelper::setString("md5", "def"));
    EXPECT_FALSE(PreferencesHelper::remove("md5"));
    EXPECT_EQ(PreferencesHelper::getString("md5"), "abc");
}

TEST_F(Preferences, WritesLeaveOnlyTheStoreBehind) {
    open();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(PreferencesHelper::setInt("restart_windows_count", i));
    // Hidden files are listed too, so a temporary file with a leading dot would also be noticed.
    EXPECT_EQ(QDir(temp.appSupport()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"shared_preferences.json"});
}

// Protection is tied to the key, not to a separate call: the ordinary setString() and getString()
// convert on the way in and out, and the caller sees plain text.
TEST_F(Preferences, TheBindKeyAndTheStorageBindingCodeNeverReachTheFileInPlainText) {
    open();
    const struct {
        TextPreference pref;
        QString secret;
    } rows[] = {{Prefs::bindKey, "T4-BIND-7f3a9c2e5b"}, {Prefs::userCode, "T3-CODE-51aa70"}};
    for (const auto& row : rows) {
        const QString key = QString::fromLatin1(row.pref.key);
        ASSERT_TRUE(PreferencesHelper::setString(key, row.secret));
        EXPECT_FALSE(fileBytes().contains(row.secret.toUtf8())) << row.pref.key;
        EXPECT_EQ(PreferencesHelper::getString(key), row.secret);
    }
    // Reads after the reopen come from the protected form in the file, not from values kept in
    // memory.
    reopen();
    for (const auto& row : rows) EXPECT_EQ(PreferencesHelper::value(row.pref), row.secret);
}

// Without the key file the stored form can't be turned back. The getter then returns nothing
// instead of the protected bytes, even though the store is still open.
TEST_F(Preferences, ABindKeyThatNoLongerOpensReadsAsAbsent) {
    open();
    ASSERT_TRUE(PreferencesHelper::setString("bindKey", "T4-BIND-7f3a9c2e5b"));
    ASSERT_TRUE(
        QFile::remove(QDir(temp.userConfig()).filePath("zelto_network/data-protection.key")));
    EXPECT_FALSE(PreferencesHelper::getString("bindKey"));
    EXPECT_EQ(PreferencesHelper::value(Prefs::bindKey), "");
}

// A value that the store didn't protect itself is treated as absent, but it doesn't count as
// damage: the file still opens.
TEST_F(Preferences, AHandWrittenPlainBindKeyIsNotTrusted) {
    TempFolders::writeFile(temp.appSupport(), "shared_preferences.json",
                           R"({"bindKey": "plain-key"})");
    open();
    EXPECT_FALSE(PreferencesHelper::getString("bindKey"));
}

}  // namespace
