// Desktop integration: the platform values, start at login as an autostart entry in
// a temporary configuration folder, and the hot key's stored forms.

#include "hotkey.h"
#include "kv_platform.h"
#include "platform/startup_entry.h"
#include "settings/gui_preference_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

Hotkey key(int id, bool control, bool shift, bool alt, bool meta) {
    return Hotkey{id, control, shift, alt, meta};
}

TEST(HotkeyStoredForm, IsReadLeniently) {
    struct Case {
        QString stored;
        std::optional<Hotkey> expected;
    };
    const std::vector<Case> cases = {
        {"control+shift+65", key(Qt::Key_A, true, true, false, false)},
        {"shift+65", std::nullopt},
        {"", std::nullopt},
        {"CONTROL+Alt+65", key(Qt::Key_A, true, false, true, false)},
        {"65+meta", key(Qt::Key_A, false, false, false, true)},
        {"alt+control+meta+shift+16777264", key(Qt::Key_F1, true, true, true, true)},
        {"control+999999", std::nullopt},
        {"control+a", std::nullopt},
        {"control+536870960",
         key((Qt::KeypadModifier | Qt::Key_0).toCombined(), true, false, false, false)},
        {"control+536871913", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseHotkey(c.stored), c.expected) << c.stored.toStdString();
}

TEST(HotkeyStoredForm, IsWrittenAltControlMetaShiftThenTheKey) {
    struct Case {
        std::optional<Hotkey> hotkey;
        QString stored;
    };
    const std::vector<Case> cases = {
        {key(Qt::Key_A, true, false, true, false), "alt+control+65"},
        {key(Qt::Key_A, true, true, true, true), "alt+control+meta+shift+65"},
        {key(Qt::Key_K, false, true, false, true), "meta+shift+75"},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(hotkeyText(c.hotkey), c.stored) << c.stored.toStdString();
}

TEST(HotkeyCellTest, ReadsThePreferenceOnceAndWritesItInOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath("gui_preferences.json");
    ProviderContainer container;
    auto store = GuiPreferenceStore::load(path);
    ASSERT_TRUE(store);
    (*store)->store("hotkey", "65+control");
    provideGuiPreferences(container, *store);

    HotkeyCell& hotkey = hotkeyProvider(container);
    EXPECT_EQ(hotkey.get(), key(Qt::Key_A, true, false, false, false));
    ASSERT_TRUE(setGuiSetting(container, "hotkey", "alt+66"));
    EXPECT_EQ(hotkey.get(), key(Qt::Key_A, true, false, false, false))
        << "later changes are not followed";

    ASSERT_TRUE(hotkey.set(key(Qt::Key_A, true, false, false, false)));
    EXPECT_EQ((*store)->value("hotkey"), std::optional<QString>("control+65"));
    ASSERT_TRUE(hotkey.set(std::nullopt));
    EXPECT_EQ((*store)->value("hotkey"), std::optional<QString>(""));
}

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        entry = dir.filePath("autostart/kestrovan.desktop");
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", previous); }

    QString entryText() const {
        QFile file(entry);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    QByteArray previous;
    QString entry;
    ProviderContainer container;
};

TEST_F(AutostartTest, TheEntryIsWrittenAndRemovedAndReadAfresh) {
    auto autostart = autostartProvider(container);
    EXPECT_EQ(autostart->entryPath(), entry);
    EXPECT_EQ(autostart->get(), (AutostartState{false, false}));

    ASSERT_TRUE(autostart->set(true));
    EXPECT_TRUE(autostart->get().enabled);
    EXPECT_TRUE(entryText().contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\""))
        << entryText().toStdString();
    ASSERT_TRUE(autostart->set(true)) << "a second set overwrites the same entry";
    EXPECT_EQ(entryText().count("[Desktop Entry]"), 1);

    ASSERT_TRUE(autostart->set(false));
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(autostart->get().enabled);
    ASSERT_TRUE(autostart->set(false)) << "no entry: nothing to do";
    EXPECT_FALSE(autostart->get().enabled);

    // Made outside the program, seen by the next cell once the old one is gone.
    ASSERT_TRUE(autostart->set(true));
    autostart.reset();
    ASSERT_TRUE(QFile::remove(entry));
    EXPECT_FALSE(autostartProvider(container)->get().enabled);
}

TEST(StartupShortcut, ARefusedStepOfTheWindowsWriterIsAnErrorWithTheSystemsReason) {
    struct Row {
        long code;
        const char* text;
    };
    const Row rows[] = {
        {0, ""},  // S_OK
        {1, ""},  // S_FALSE: done, nothing to report
        {static_cast<long>(static_cast<int>(0x80070005)),
         "Saving the shortcut failed: Access is denied. (0x80070005)"},
        {static_cast<long>(static_cast<int>(0x80004005)),
         "Saving the shortcut failed: Access is denied. (0x80004005)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(
            platform::shortcutStepFailure("Saving the shortcut", row.code, "Access is denied."),
            row.text)
            << row.code;
}

TEST(KvPlatformTest, GivesThisDesktopsValues) {
    const KvPlatform& platform = kvPlatform();
    EXPECT_EQ(platform.ffiLibraryName(), "libtarnel_ffi.so")
        << "the name the stand-in library is found by here";
    const std::vector<std::pair<QString, QString>> drivers = {{"hyperv", "Hyper-V"},
                                                              {"virtualbox", "VirtualBox"}};
    EXPECT_EQ(platform.drivers(), drivers);
    EXPECT_EQ(platform.altKeyLabel(), "Alt");
    EXPECT_EQ(platform.metaKeyLabel(), "Win");

    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", "/home/someone");
    EXPECT_EQ(platform.homeDirectory(), std::optional<QString>("/home/someone"));
    qunsetenv("HOME");
    EXPECT_EQ(platform.homeDirectory(), std::nullopt);
    qputenv("HOME", home);
}

}  // namespace
}  // namespace kestrovan

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
