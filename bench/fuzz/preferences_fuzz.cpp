// The preference store's reader. Any file content: no crash; the store opens or is
// refused as damaged. A store that opened keeps its values through a write: reopened
// from the file it wrote, every key reads as before and the written one as written.
#include "fuzz_check.h"
#include "fuzz_input.h"

#include "platform/known_folders.h"
#include "utils/bounded_json.h"
#include "utils/preferences_helper.h"

#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace {

const QTemporaryDir& appSupport() {
    static const QTemporaryDir folder;
    return folder;
}

struct Values {
    std::optional<QString> text;
    std::optional<bool> flag;
    std::optional<int> number;
    bool operator==(const Values&) const = default;
};

Values read(const QString& key) {
    return {PreferencesHelper::getString(key), PreferencesHelper::getBool(key),
            PreferencesHelper::getInt(key)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        KnownFolders folders;
        folders.appSupport = appSupport().path();
        KnownFolders::setCurrent(folders);
        return true;
    }();
    (void)installed;

    FuzzInput input(data, size);
    const std::string_view keyPart = input.next();
    const QString written =
        QString::fromUtf8(keyPart.data(), static_cast<qsizetype>(keyPart.size()));
    const QByteArray content(input.rest().data(), static_cast<qsizetype>(input.rest().size()));
    {
        QFile file(PreferencesHelper::filePath());
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    PreferencesHelper::close();
    if (!PreferencesHelper::init()) return 0;

    QStringList keys;
    if (const Result<nlohmann::ordered_json> decoded = bounded_json::parse(content);
        decoded && decoded->is_object()) {
        for (auto it = decoded->begin(); it != decoded->end(); ++it)
            keys << QString::fromStdString(it.key());
    }
    QList<Values> before;
    for (const QString& key : keys) before << read(key);

    if (!PreferencesHelper::setInt(written, 7)) return 0;
    PreferencesHelper::close();
    FUZZ_CHECK(PreferencesHelper::init().has_value());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i] == written) continue;
        FUZZ_CHECK(read(keys[i]) == before[i]);
    }
    FUZZ_CHECK(PreferencesHelper::getInt(written) == 7);
    return 0;
}
