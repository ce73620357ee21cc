#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// Writes `values` whole under a temporary name and renames it into place, so a reader
// finds the old file or the new one, never a part. Compact: an indented text grows with
// the square of the nesting depth.
bool writeJsonFile(const QString& path, const nlohmann::ordered_json& values);
