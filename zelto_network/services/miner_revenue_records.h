#pragma once

#include "common/result.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One day of the income chart or of the month list.
struct IncomeData {
    QString x;  // the day's label; "MM-dd" for the days the client makes
    double y = 0;
    bool bSelected = false;

    // "IncomeData{x: …, y: …, bSelected: …}"
    QString toString() const;
    friend bool operator==(const IncomeData&, const IncomeData&) = default;
};

// The storage revenue reply of the network's server, read by the strict rules of the
// API records: a required key must be there with its type, an optional one takes its
// default when absent or null. Each `fromMap` fails with the broken rule.
struct RspIncome {
    double today = 0;
    double total = 0;
    static RspIncome fromMap(const nlohmann::ordered_json& map);
    QString toString() const;
};

struct RspIncomes {
    QList<IncomeData> incomeList;  // "k" (text, required) → x, "v" (number, 0) → y
    static RspIncomes fromList(const nlohmann::ordered_json& list);
    QString toString() const;
};

struct RspAccount {
    QString account;  // "user_id"
    QString address;  // "wallet_address"
    QString code;     // "code": the binding code
    static RspAccount fromMap(const nlohmann::ordered_json& map);
    QString toString() const;
};

struct RspEpoch {
    QString token;  // the token unit of the current epoch
    static RspEpoch fromMap(const nlohmann::ordered_json& map);
    QString toString() const;
};

struct RspNodeInfo {
    double incr = 0;  // "income_incr"
    static RspNodeInfo fromMap(const nlohmann::ordered_json& map);
    QString toString() const;
};

// Each member is absent when its key is.
struct RspData {
    std::optional<RspIncome> income;         // "income"
    std::optional<RspIncomes> monthIncomes;  // "month_incomes"
    qint64 since = 0;                        // "since"
    std::optional<RspAccount> accountInfo;   // "account"
    std::optional<RspEpoch> epochInfo;       // "epoch"
    std::optional<RspNodeInfo> nodeInfo;     // "info"
    static RspData fromMap(const nlohmann::ordered_json& map);
    QString toString() const;
};

struct NodeInfoRsp {
    qint64 code = 0;              // required
    std::optional<RspData> data;  // absent when "data" is
    static Result<NodeInfoRsp> read(const nlohmann::ordered_json& map);
    QString toString() const;
};
