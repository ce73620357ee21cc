#pragma once

#include "common/result.h"

#include <QString>

#include <toml++/toml.h>
#include <nlohmann/json.hpp>

#include <optional>

// The storage node's configuration held in memory: sections (TOML tables) of keys.
// It names the node (ids decoded from the token), its storage folder and quota and
// the locator URL; the settings change folder and quota here before the storage
// daemon service writes the whole configuration back. Keys the client does not know
// pass through unchanged. Lives on the UI thread.
class DaemonConfig {
public:
    // The sections the client knows, in merge order.
    static constexpr const char* kSections[] = {"Network", "Bandwidth", "Netflow", "Storage",
                                                "Memory",  "CPU",       "Basic"};

    // The one configuration; the failure "kvMap is required for first initialization"
    // before a map was given.
    static Result<DaemonConfig*> getInstance();
    // Creates the configuration when there is none, replaces its map by `kvMap` and
    // resolves a relative storage path. Ids decoded earlier stay.
    static DaemonConfig& getInstance(toml::table kvMap);

    const toml::table& map() const { return _map; }

    QString token() const;
    // "node_id" and "area_id" of the decoded token as text, kept once found; empty
    // while the token has none.
    QString nodeId();
    QString areaId();

    QString storagePath() const;
    void setStoragePath(const QString& path);
    qint64 storageGB() const;
    void setStorageGB(qint64 gigabytes);
    QString locatorURL() const;

    // The map as JSON (tables become objects).
    nlohmann::ordered_json toJson() const;
    // The map as TOML text, as the storage node reads it.
    QString toTomlText() const;

    // Base64 → UTF-8 → JSON object; an empty object on any failure.
    static nlohmann::ordered_json decodeToken(const QString& token);

    // `base` with each of the known sections that `newer` has replaced by the base's
    // entries overlaid with the newer ones. Other sections of `newer` are not taken.
    // A failure when a merged section is not a table.
    static Result<toml::table> mergeConfigs(const toml::table& base, const toml::table& newer);

private:
    DaemonConfig() = default;

    QString text(const char* section, const char* key) const;
    std::optional<QString> fromToken(const char* field) const;
    void resolveStoragePath();

    toml::table _map;
    QString _nodeId;
    QString _areaId;
};
