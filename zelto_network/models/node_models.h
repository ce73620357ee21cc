/*
 * Declares value records for node replies; their static fromJson functions return a whole record
 * or a failure. BandwidthData and NodeIncomeData hold lists of their detail records, and NodeData
 * wraps a Node. The income records and NodeInfo can also be written back as JSON.
 */
#pragma once

#include "models/json_reader.h"

#include <QList>
#include <QString>

// Reply records of the PCDN node calls (status, incomes, bandwidth history, agent-server
// state). Readers follow json_reader.h: a failure on a broken rule.

struct BandwidthRecord {
    qint64 createdAt = 0;
    // Both bandwidth values stay raw JSON, null when the key is missing, so check the type before
    // using one as a number.
    json_reader::Json bandwidthDownload;
    json_reader::Json bandwidthUpload;

    static Result<BandwidthRecord> fromJson(const json_reader::Json& value);
    QString toString() const;
};

struct BandwidthData {
    QList<BandwidthRecord> list;

    static Result<BandwidthData> fromJson(const json_reader::Json& value);
};

struct NodeIncomeDetail {
    double income = 0;
    double incomeU = 0;
    qint64 createdAt = 0;
    qint64 nodes = 0;
    double averageIncome = 0;

    // incomeU takes part here although toJson leaves it out: a record with incomeU 2.5 differs
    // from its copy written and read back.
    friend bool operator==(const NodeIncomeDetail&, const NodeIncomeDetail&) = default;
    static Result<NodeIncomeDetail> fromJson(const json_reader::Json& value);
    // Without "income_u".
    json_reader::Json toJson() const;
};

struct NodeIncomeData {
    QString nodeId;
    QList<NodeIncomeDetail> list;

    static Result<NodeIncomeData> fromJson(const json_reader::Json& value);
    json_reader::Json toJson() const;
};

// NodeData::fromJson requires both keys, so a 0 in a record it returns was sent by the server and
// is not a default.
struct Node {
    qint64 serviceState = 0;
    qint64 state = 0;

    friend bool operator==(const Node&, const Node&) = default;
};

// The node's state on the agent server.
struct NodeData {
    Node node;

    friend bool operator==(const NodeData&, const NodeData&) = default;
    static Result<NodeData> fromJson(const json_reader::Json& value);
};

// PCDN node status: 38 fields in the reply's order.
struct NodeInfo {
    // A key that is missing or null in the reply leaves an empty text or 0, so the record cannot
    // tell it from one sent that way.
    QString nodeId, nodeName, uuid;
    qint64 status = 0, serviceStatus = 0, createdAt = 0, online = 0;
    double bandwidthDownPeak = 0, bandwidthUpPeak = 0, bandwidthDownLoad = 0, bandwidthUpLoad = 0;
    qint64 cpuCore = 0;
    double cpuUsage = 0, memory = 0, memoryUsage = 0, storageSpace = 0, storageSpaceUsage = 0,
           income = 0, todayIncome = 0;
    qint64 updateAt = 0;
    QString systemVer, appVer;
    QString ip, location, address, addressEth, ipv4, ipv6, natTcp, natUdp, cpuModel;
    qint64 cpuFrequency = 0;
    QString gpuModel, ramModel, storageModel;
    double onlineRate = 0, incomeU = 0, todayIncomeLock = 0;

    friend bool operator==(const NodeInfo&, const NodeInfo&) = default;
    static Result<NodeInfo> fromJson(const json_reader::Json& value);
    json_reader::Json toJson() const;
    QString toString() const;
};
