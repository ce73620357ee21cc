#pragma once

// The client settings the GUI reads through the stand-in native library: its configuration
// in `folder`, naming the settings file `client.json` there and the primary instance, handed
// over in FAKE_TARNEL_FFI_CONFIG. False when the configuration cannot be written.

#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace kestrovan::test {

inline bool useStandInClientSettings(const QTemporaryDir& folder, const char* primaryName) {
    const QString config = folder.filePath(QStringLiteral("fake_tarnel_ffi.json"));
    qputenv("FAKE_TARNEL_FFI_CONFIG", config.toUtf8());
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const nlohmann::json settings{
        {"settings_file", folder.filePath(QStringLiteral("client.json")).toStdString()},
        {"settings", {{"client.primary-name", primaryName}}}};
    return file.write(QByteArray::fromStdString(settings.dump())) > 0;
}

}  // namespace kestrovan::test
