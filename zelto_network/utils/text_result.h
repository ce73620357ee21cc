#pragma once

#include <QString>

// A text (usually a path) or the error text that explains why there is none.
struct TextResult {
    QString value;
    QString error;

    bool ok() const { return error.isEmpty(); }

    static TextResult success(QString value) { return {std::move(value), {}}; }
    static TextResult failure(QString error) { return {{}, std::move(error)}; }
};
