/*
 * Reads the node replies into records and writes some of them back as JSON or text. The small
 * records name their keys one by one, while NodeInfo is driven by the kNodeInfoFields table, which
 * both its fromJson and its toJson walk. The type of a row's member pointer picks the read or
 * write through std::visit. Lists go through readList, whose exception is caught by the readModel
 * around it and becomes a failure.
 */
#include "models/node_models.h"

#include <variant>

using json_reader::Json;
using json_reader::Reader;
using json_reader::readModel;

Result<BandwidthRecord> BandwidthRecord::fromJson(const Json& value) {
    return readModel<BandwidthRecord>([&] {
        const Reader r(value, "BandwidthRecord");
        // The two bandwidth values are taken as whatever JSON they are: a number or a text both
        // pass, and a missing one is stored as null, which toString prints as null. created_at is
        // required.
        return BandwidthRecord{r.integer("created_at"), r.any("bandwidth_down_load"),
                               r.any("bandwidth_up_load")};
    });
}

QString BandwidthRecord::toString() const {
    return QStringLiteral("BandwidthRecord{createdAt: ") + QString::number(createdAt) +
           QStringLiteral(", bandwidthDownload: ") + json_reader::plainText(bandwidthDownload) +
           QStringLiteral(", bandwidthUpload: ") + json_reader::plainText(bandwidthUpload) +
           QStringLiteral("}");
}

namespace {

// Reads every element of a list as a map of record T; the first unreadable one fails all.
template <class T>
QList<T> readList(const Json& list, const char* record) {
    QList<T> out;
    for (const Json& element : list) {
        Result<T> item = T::fromJson(element);
        // T::fromJson returns its failure rather than throwing, so it is thrown on here with the
        // list's name in front, such as "BandwidthData.list: ". Elements read before it are
        // dropped.
        if (!item)
            throw json_reader::ModelError(std::string(record) +
                                          ".list: " + item.error().message.toStdString());
        out << std::move(*item);
    }
    return out;
}

}  // namespace

Result<BandwidthData> BandwidthData::fromJson(const Json& value) {
    return readModel<BandwidthData>([&] {
        const Reader r(value, "BandwidthData");
        // Must be present and a text, but is not kept.
        r.text("node_id");
        return BandwidthData{readList<BandwidthRecord>(r.list("list"), "BandwidthData")};
    });
}

Result<NodeIncomeDetail> NodeIncomeDetail::fromJson(const Json& value) {
    return readModel<NodeIncomeDetail>([&] {
        const Reader r(value, "NodeIncomeDetail");
        // The values are set by position, in the order of the struct's fields. Swapping income and
        // incomeU in the struct would still compile and exchange the two amounts.
        return NodeIncomeDetail{r.number("income", 0), r.number("income_u", 0),
                                r.integer("created_at", 0), r.integer("nodes", 0),
                                r.number("average_income", 0)};
    });
}

// Reading this form back gives incomeU 0, because its key is not written and defaults to 0.
Json NodeIncomeDetail::toJson() const {
    return Json{{"income", income},
                {"created_at", createdAt},
                {"nodes", nodes},
                {"average_income", averageIncome}};
}

Result<NodeIncomeData> NodeIncomeData::fromJson(const Json& value) {
    return readModel<NodeIncomeData>([&] {
        const Reader r(value, "NodeIncomeData");
        // Both keys are optional: an empty map gives an empty id and no details.
        NodeIncomeData data{r.text("node_id", QString()), {}};
        data.list = readList<NodeIncomeDetail>(r.list("list", Json::array()), "NodeIncomeData");
        return data;
    });
}

Json NodeIncomeData::toJson() const {
    Json details = Json::array();
    for (const NodeIncomeDetail& detail : list) details.push_back(detail.toJson());
    return Json{{"node_id", nodeId.toStdString()}, {"list", details}};
}

Result<NodeData> NodeData::fromJson(const Json& value) {
    return readModel<NodeData>([&] {
        const Reader r(value, "NodeData");
        // The inner Reader refers into `value`, since map returns a reference and not a copy.
        // "node" and both its integers are required, so {"node":{"ServiceState":1}} fails on
        // State.
        const Reader node(r.map("node"), "Node");
        return NodeData{Node{node.integer("ServiceState"), node.integer("State")}};
    });
}

namespace {

// One entry per reply key in order; monostate marks a key that is checked, not kept.
using NodeInfoMember =
    std::variant<std::monostate, QString NodeInfo::*, qint64 NodeInfo::*, double NodeInfo::*>;
struct NodeInfoField {
    const char* key;
    NodeInfoMember member;
};

// There are 39 rows for 38 fields, as "new_app_ver" has no member. The order is that of toJson's
// output and decides which broken key is reported first. A field added to NodeInfo needs a row
// here, or it keeps its default and is missing from toJson and toString.
const NodeInfoField kNodeInfoFields[] = {
    {"node_id", &NodeInfo::nodeId},
    {"node_name", &NodeInfo::nodeName},
    {"uuid", &NodeInfo::uuid},
    {"status", &NodeInfo::status},
    {"service_status", &NodeInfo::serviceStatus},
    {"created_at", &NodeInfo::createdAt},
    {"online", &NodeInfo::online},
    {"bandwidth_down_peak", &NodeInfo::bandwidthDownPeak},
    {"bandwidth_up_peak", &NodeInfo::bandwidthUpPeak},
    {"bandwidth_down_load", &NodeInfo::bandwidthDownLoad},
    {"bandwidth_up_load", &NodeInfo::bandwidthUpLoad},
    {"cpu_core", &NodeInfo::cpuCore},
    {"cpu_usage", &NodeInfo::cpuUsage},
    {"memory", &NodeInfo::memory},
    {"memory_usage", &NodeInfo::memoryUsage},
    {"storage_space", &NodeInfo::storageSpace},
    {"storage_space_usage", &NodeInfo::storageSpaceUsage},
    {"income", &NodeInfo::income},
    {"today_income", &NodeInfo::todayIncome},
    {"update_at", &NodeInfo::updateAt},
    {"system_ver", &NodeInfo::systemVer},
    {"app_ver", &NodeInfo::appVer},
    {"new_app_ver", std::monostate{}},
    {"ip", &NodeInfo::ip},
    {"location", &NodeInfo::location},
    {"address", &NodeInfo::address},
    {"address_eth", &NodeInfo::addressEth},
    {"ipv4", &NodeInfo::ipv4},
    {"ipv6", &NodeInfo::ipv6},
    {"nat_tcp", &NodeInfo::natTcp},
    {"nat_udp", &NodeInfo::natUdp},
    {"cpu_model", &NodeInfo::cpuModel},
    {"cpu_frequency", &NodeInfo::cpuFrequency},
    {"gpu_model", &NodeInfo::gpuModel},
    {"ram_model", &NodeInfo::ramModel},
    {"storage_model", &NodeInfo::storageModel},
    {"online_rate", &NodeInfo::onlineRate},
    {"income_u", &NodeInfo::incomeU},
    {"today_income_lock", &NodeInfo::todayIncomeLock},
};

// Joins several lambdas into one callable, from which std::visit picks the overload by argument
// type. Without the using line the bases' call operators would be ambiguous.
template <class... F>
struct Visit : F... {
    using F::operator()...;
};
// Lets `Visit{...}` deduce its bases from the lambdas given.
template <class... F>
Visit(F...) -> Visit<F...>;

}  // namespace

Result<NodeInfo> NodeInfo::fromJson(const Json& value) {
    return readModel<NodeInfo>([&] {
        const Reader r(value, "NodeInfo");
        NodeInfo info;
        for (const NodeInfoField& field : kNodeInfoFields) {
            // The monostate branch reads the value and drops it, so a number under "new_app_ver"
            // fails the whole record while a missing one passes. For the other rows the member's
            // type sets the rule: "cpu_core", a qint64, refuses 2.5, while "cpu_usage", a double,
            // takes both 2 and 2.5.
            std::visit(Visit{[&](std::monostate) { r.text(field.key, QString()); },
                             [&](QString NodeInfo::*m) { info.*m = r.text(field.key, QString()); },
                             [&](qint64 NodeInfo::*m) { info.*m = r.integer(field.key, 0); },
                             [&](double NodeInfo::*m) { info.*m = r.number(field.key, 0); }},
                       field.member);
        }
        return info;
    });
}

Json NodeInfo::toJson() const {
    Json out = Json::object();
    for (const NodeInfoField& field : kNodeInfoFields) {
        // The monostate row writes nothing, so the output has 38 keys. Json is the ordered kind,
        // so they keep the table's order.
        std::visit(Visit{[](std::monostate) {},
                         [&](QString NodeInfo::*m) { out[field.key] = (this->*m).toStdString(); },
                         [&](qint64 NodeInfo::*m) { out[field.key] = this->*m; },
                         [&](double NodeInfo::*m) { out[field.key] = this->*m; }},
                   field.member);
    }
    return out;
}

QString NodeInfo::toString() const { return QString::fromStdString(toJson().dump()); }
