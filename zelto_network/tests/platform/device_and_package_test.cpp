/*
 * Compares the reported device id with the contents of /etc/machine-id and checks that the package
 * version has three dotted numbers.
 */
#include "platform/device_id.h"
#include "platform/package_info.h"
#include "support/temp_folders.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(DeviceId, IsTheMachinesIdAndStable) {
    TempFolders temp;
    const auto id = platform::readDeviceId();
    ASSERT_TRUE(id);
    EXPECT_FALSE(id->empty());
    EXPECT_EQ(platform::readDeviceId(), id);
    QFile machineId("/etc/machine-id");
    // Without a readable, non-blank file there is nothing to compare with, so the id is then
    // checked for presence and repeatability alone.
    if (machineId.open(QIODevice::ReadOnly)) {
        const QByteArray expected = machineId.readAll().trimmed();
        if (!expected.isEmpty()) {
            EXPECT_EQ(QByteArray::fromStdString(*id), expected);
        }
    }
}

TEST(PackageInfo, VersionIsDottedNumbers) {
    EXPECT_TRUE(QRegularExpression(R"(^\d+\.\d+\.\d+$)").match(packageVersion()).hasMatch())
        << packageVersion().toStdString();
}

}  // namespace
