#pragma once

// The desktop the GUI runs on: one platform object with the values that depend on it
// (home folder, native library file name, drivers with their labels, modifier-key
// labels) and the start-at-login state it makes.

#include "common/result.h"
#include "providers.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrovan {

// Whether the GUI starts at login: loading until first read, then the entry's presence.
struct AutostartState {
    bool loading = true;
    bool enabled = false;
    bool operator==(const AutostartState&) const = default;
};

class AutostartCell : public Cell<AutostartState> {
public:
    // The entry at `entryPath` (platform::startupEntryPath() for the real one).
    explicit AutostartCell(QString entryPath);
    const QString& entryPath() const { return m_entryPath; }
    // Makes the desktop's state match, then reads it again; a failure of the change
    // comes back after the re-read.
    Result<> set(bool enabled);

private:
    void reread();
    QString m_entryPath;
};

class KvPlatform {
public:
    virtual ~KvPlatform() = default;
    // The user's home folder; nothing when the platform does not name one.
    virtual std::optional<QString> homeDirectory() const = 0;
    virtual QString ffiLibraryName() const = 0;
    // Driver value (the daemon setting "local.driver") and its label, in menu order.
    virtual std::vector<std::pair<QString, QString>> drivers() const = 0;
    virtual QString altKeyLabel() const = 0;
    virtual QString metaKeyLabel() const = 0;
    virtual std::unique_ptr<AutostartCell> autostartNotifier() const = 0;
};

// The one platform object, made at its first use.
const KvPlatform& kvPlatform();

// Auto-disposed: each new cell reads the entry afresh.
std::shared_ptr<AutostartCell> autostartProvider(ProviderContainer& container);

}  // namespace kestrovan
