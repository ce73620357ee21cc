#pragma once

#include "models/json_reader.h"

#include <QString>

// Small reply records of the account and link calls. Each `fromJson` follows the strict
// reading rules of json_reader.h: a failure when a rule breaks.

// The account bound to a PCDN key.
struct UserData {
    QString address;
    QString account;
    QString addressEth;

    static Result<UserData> fromJson(const json_reader::Json& value);
    QString toString() const;
    bool operator==(const UserData&) const = default;
};

// The operating-area check.
struct CheckInfo {
    bool open = false;

    static Result<CheckInfo> fromJson(const json_reader::Json& value);
    json_reader::Json toJson() const;
    QString toString() const;
};

// Location of an IP address; the PCDN settings keep only these two fields.
struct IpInfo {
    QString province;
    QString countryCode;

    static Result<IpInfo> fromJson(const json_reader::Json& value);
};

// A link served by the network.
struct urlConfig {
    QString url;

    static Result<urlConfig> fromJson(const json_reader::Json& value);
    json_reader::Json toJson() const;
    QString toString() const;
};
