/*
 * Turns a JSON value into text and swaps it in for the file at `path`, or answers false.
 */
#include "utils/json_file.h"

#include <QSaveFile>

#include <string>

bool writeJsonFile(const QString& path, const nlohmann::ordered_json& values) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // `replace` writes U+FFFD for invalid UTF-8, where the default handler would throw.
    const std::string text =
        values.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
