/*
 * Turns the revenue reply from JSON into the record structs and prints those structs as one-line
 * text. NodeInfoRsp::read is the way in: it takes the code, then RspData::fromMap goes down into
 * each nested record that is there. The parsers signal a broken rule by throwing, and read runs
 * them all inside readModel, so one bad field fails the whole reply and no half-filled record
 * reaches the caller. The toString methods nest in the same way and mask the binding code.
 */
#include "services/miner_revenue_records.h"

#include "models/json_reader.h"
#include "utils/masking.h"
#include "utils/string_extension.h"

#include <QLocale>
#include <QStringList>

using json_reader::Json;
using json_reader::Reader;

namespace {

QString numberText(double value) {
    // Gives the shortest digits that read back as the same double: 0.1 prints as 0.1, and 0.00001
    // as 1e-05.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

template <class T>
QString optionalText(const std::optional<T>& value) {
    return value ? value->toString() : QStringLiteral("null");
}

// The member `key` of `map` when it is there and not null.
const Json* member(const Json& map, const char* key) {
    // A key with an explicit null counts as absent. The pointer points into map, so it is good
    // only while map lives and is unchanged.
    const auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

QString IncomeData::toString() const {
    return QStringLiteral("IncomeData{x: ") + x + QStringLiteral(", y: ") + numberText(y) +
           QStringLiteral(", bSelected: ") + boolText(bSelected) + QLatin1Char('}');
}

RspIncome RspIncome::fromMap(const Json& map) {
    const Reader read(map, "RspIncome");
    return {read.number("today", 0), read.number("total", 0)};
}

QString RspIncome::toString() const {
    return QStringLiteral("RspIncome{today: ") + numberText(today) + QStringLiteral(", total: ") +
           numberText(total) + QLatin1Char('}');
}

RspIncomes RspIncomes::fromList(const Json& list) {
    // Tested before the loop because a range-for over a JSON object walks its values: an object
    // sent by mistake would be read as if each value were a day.
    if (!list.is_array())
        throw json_reader::ModelError(std::string("type error: RspIncomes expects a list, got ") +
                                      list.type_name());
    RspIncomes incomes;
    for (const Json& day : list) {
        const Reader read(day, "IncomeData");
        // A day without "v" counts as 0, so {"k": "03-01"} becomes x "03-01", y 0, not selected. A
        // day without "k" throws, which drops the days already read as well.
        incomes.incomeList.append({read.text("k"), read.number("v", 0), false});
    }
    return incomes;
}

QString RspIncomes::toString() const {
    QStringList days;
    for (const IncomeData& day : incomeList) days << day.toString();
    return QStringLiteral("RspIncomes{incomeList: [") + days.join(QStringLiteral(", ")) +
           QStringLiteral("]}");
}

RspAccount RspAccount::fromMap(const Json& map) {
    const Reader read(map, "RspAccount");
    return {read.text("user_id"), read.text("wallet_address"), read.text("code")};
}

// An empty code prints as nothing and any other as the mask, so the text still tells whether a
// code came.
QString RspAccount::toString() const {
    // The code is the storage binding code: never shown.
    return QStringLiteral("RspAccount{account: ") + account + QStringLiteral(", address: ") +
           address + QStringLiteral(", code: ") +
           (code.isEmpty() ? QString() : QString::fromLatin1(masking::kMask)) + QLatin1Char('}');
}

RspEpoch RspEpoch::fromMap(const Json& map) { return {Reader(map, "RspEpoch").text("token")}; }

QString RspEpoch::toString() const {
    return QStringLiteral("RspEpoch{token: ") + token + QLatin1Char('}');
}

// An "info" object without "income_incr" still makes a record, with an increment of 0.
RspNodeInfo RspNodeInfo::fromMap(const Json& map) {
    return {Reader(map, "RspNodeInfo").number("income_incr", 0)};
}

QString RspNodeInfo::toString() const {
    return QStringLiteral("RspNodeInfo{incr: ") + numberText(incr) + QLatin1Char('}');
}

RspData RspData::fromMap(const Json& map) {
    const Reader read(map, "RspData");
    RspData data;
    if (const Json* income = member(map, "income")) data.income = RspIncome::fromMap(*income);
    if (const Json* month = member(map, "month_incomes"))
        data.monthIncomes = RspIncomes::fromList(*month);
    // Unlike the optional records around it, a missing "since" cannot be told from a sent 0.
    data.since = read.integer("since", 0);
    if (const Json* account = member(map, "account"))
        data.accountInfo = RspAccount::fromMap(*account);
    if (const Json* epoch = member(map, "epoch")) data.epochInfo = RspEpoch::fromMap(*epoch);
    if (const Json* info = member(map, "info")) data.nodeInfo = RspNodeInfo::fromMap(*info);
    return data;
}

QString RspData::toString() const {
    return QStringLiteral("RspData{income: ") + optionalText(income) +
           QStringLiteral(", monthIncomes: ") + optionalText(monthIncomes) +
           QStringLiteral(", since: ") + QString::number(since) +
           QStringLiteral(", accountInfo: ") + optionalText(accountInfo) +
           QStringLiteral(", epochInfo: ") + optionalText(epochInfo) +
           QStringLiteral(", nodeInfo: ") + optionalText(nodeInfo) + QLatin1Char('}');
}

Result<NodeInfoRsp> NodeInfoRsp::read(const Json& map) {
    // A non-zero code is no failure here: the record comes back as read, and judging the code is
    // left to the caller.
    return json_reader::readModel<NodeInfoRsp>([&map] {
        const Reader read(map, "NodeInfoRsp");
        NodeInfoRsp reply;
        reply.code = read.integer("code");
        if (const Json* data = member(map, "data")) reply.data = RspData::fromMap(*data);
        return reply;
    });
}

QString NodeInfoRsp::toString() const {
    return QStringLiteral("NodeInfoRsp{code: ") + QString::number(code) +
           QStringLiteral(", data: ") + optionalText(data) + QLatin1Char('}');
}
