#pragma once

#include <QString>

#include <optional>

namespace kestrovan {

// The value of a settings cell: loading until the store answered, then its text or
// the error text of the read.
struct SettingValue {
    bool loading = true;
    QString text;
    std::optional<QString> error;

    static SettingValue of(QString text) { return {false, std::move(text), std::nullopt}; }
    static SettingValue failed(QString error) { return {false, {}, std::move(error)}; }
    bool hasText() const { return !loading && !error; }
    bool operator==(const SettingValue&) const = default;
};

}  // namespace kestrovan
