#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// The asset configuration "assets/configs/config.toml" of the install folder: server
// base URLs and the build environment, looked up by dotted keys ("Network.StorageURL").
class TomlConfig {
public:
    TomlConfig() = delete;

    // The shipped asset file.
    static QString assetPath();

    // Reads and parses the asset file and keeps it. Empty on success, else
    // "Error loading TOML file: " and the cause; a failed load leaves nothing loaded.
    static QCoro::Task<QString> load();
    // Parses `text` as the configuration (what `load` does with the file's text).
    static QString loadText(const QString& text);
    // Drops the loaded configuration.
    static void unload();

    // The text under the dotted key. Errors, each wrapped as
    // "Error fetching URL for '<key>': <inner>": "Key '<key>' not found." and
    // "Value for '<key>' is not a valid string URL.".
    static Result<QString> getUrl(const QString& key);
    // The names under the dotted key: one text (none when it is empty) or a list of texts.
    // Fails with "Key '<key>' not found." when it is absent, and when it is neither.
    static Result<QStringList> getTexts(const QString& key);

    // Sets the storage node's LocatorURL (in its repository configuration) to the
    // configured one. Notes what it did and logs them once; fails to nobody.
    static QCoro::Task<> updateConfigToml();

    // The configuration text with its LocatorURL line set to `url` (line rule below),
    // notes in `logBuffer`. The line is "  LocatorURL = <url as a TOML string>"; a
    // missing line goes to the end of the [Network] table, or to a new [Network]
    // table at the end when there is none.
    static QString updateLocatorUrl(const QString& text, const QString& url);

    // The notes of the last LocatorURL patch.
    static QString logBuffer();
};
