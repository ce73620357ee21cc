#pragma once

#include "models/json_reader.h"

#include <QString>

#include <optional>

// Small reply records of the account and link calls. Each `fromJson` follows the strict
// reading rules of json_reader.h: nothing, with the reason in `error`, when a rule breaks.

// The account bound to a PCDN key.
struct UserData {
    QString address;
    QString account;
    QString addressEth;

    static std::optional<UserData> fromJson(const json_reader::Json& value, QString* error = nullptr);
    QString toString() const;
};

// The operating-area check.
struct CheckInfo {
    bool open = false;

    static std::optional<CheckInfo> fromJson(const json_reader::Json& value, QString* error = nullptr);
    json_reader::Json toJson() const;
    QString toString() const;
};

// Location of an IP address; the PCDN settings keep only these two fields.
struct IpInfo {
    QString province;
    QString countryCode;

    static std::optional<IpInfo> fromJson(const json_reader::Json& value, QString* error = nullptr);
};

// A link served by the network.
struct urlConfig {
    QString url;

    static std::optional<urlConfig> fromJson(const json_reader::Json& value, QString* error = nullptr);
    json_reader::Json toJson() const;
    QString toString() const;
};
