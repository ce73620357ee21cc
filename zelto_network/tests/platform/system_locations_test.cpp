/*
 * Points SystemRoot at a temporary folder, writes a registry.json below it and compares what
 * machineRegistryText answers for one key and value. A record that is absent, not text or
 * unreadable has to come back as no value, not as an empty text.
 */
#include "platform/system_locations.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The machine's records as the installers left them in the registry's stand-in, read afresh
// at each call and by names that compare without regard to case.
TEST(SystemLocations, MachineRecordsComeFromTheRegistryTheInstallersWrite) {
    QTemporaryDir root;
    const QByteArray savedRoot = qgetenv("SystemRoot");
    qputenv("SystemRoot", root.path().toUtf8());
    const QString config = root.filePath(QStringLiteral("System32/config"));
    const auto write = [&](const QByteArray& content) {
        QDir().mkpath(config);
        QFile file(config + QStringLiteral("/registry.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    const auto read = [] {
        return platform::machineRegistryText(u"SOFTWARE\\Kestrovan", u"InstallDir");
    };
    const struct {
        const char* name;
        std::optional<QByteArray> registry;  // none: no registry file at all
        std::optional<std::u16string> expected;
    } rows[] = {
        {"no registry", std::nullopt, std::nullopt},
        {"recorded", R"({"HKLM\\SOFTWARE\\Kestrovan": {"InstallDir": "C:\\K \u5DE5\\"}})",
         u"C:\\K \u5DE5\\"},
        {"other letter case", R"({"hklm\\software\\KESTROVAN": {"installdir": "C:\\K"}})",
         u"C:\\K"},
        {"another key", R"({"HKLM\\SOFTWARE\\Other": {"InstallDir": "C:\\K"}})", std::nullopt},
        {"another value", R"({"HKLM\\SOFTWARE\\Kestrovan": {"Version": "1.15"}})", std::nullopt},
        {"not text", R"({"HKLM\\SOFTWARE\\Kestrovan": {"InstallDir": 7}})", std::nullopt},
        {"damaged", "{\"HKLM\\\\SOFTWARE", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the row that has no registry could read a file left by an earlier row.
        QFile::remove(config + QStringLiteral("/registry.json"));
        if (row.registry) write(*row.registry);
        EXPECT_EQ(read(), row.expected);
    }

    qunsetenv("SystemRoot");  // no system folder: no registry either
    EXPECT_EQ(read(), std::nullopt);
    // The environment belongs to the whole process, so later tests would otherwise run without the
    // variable.
    if (!savedRoot.isEmpty()) qputenv("SystemRoot", savedRoot);
}
