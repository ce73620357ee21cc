#pragma once

// The bridge to the VM manager's native support library `tarnel_ffi`: its 13 C
// functions, bound at their first use, turned into the GUI's values and errors.
// Everything else in the GUI reaches the library only through this file.
//
//     auto address = kestrovan::ffi::tarnelFfi().getServerAddress();
//     if (!address) showError(address.error().text());
//
// Memory: every string the library returns is copied and released with the
// allocator the library uses (the COM task allocator on Windows), except the version
// string, which stays the library's. Calls are synchronous and prompt; the GUI makes
// them on the UI thread.

#include "common/result.h"
#include "platform/native_library.h"

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrovan::ffi {

struct Error {
    enum class Kind {
        LibraryUnavailable,  // the library or one of its exports could not be loaded
        NoData,              // a null string or an unreadable address
        InvalidArgument,     // `argument` holds the name, `invalidValue` the value
        Unimplemented,
        Unexpected,  // the library's own failure, with its text in `message`
        NoFreeName,  // generatePetname gave up: every name offered was taken
    };

    Kind kind = Kind::Unexpected;
    QString message;
    QString argument;
    QString invalidValue;

    // The text shown to the user and logged:
    //   InvalidArgument: Invalid argument (key): client settings key not found: "x"
    //   Unimplemented:   Unimplemented operation (or the message when there is one)
    //   otherwise:       the message
    QString text() const;
    bool operator==(const Error&) const = default;
};

inline constexpr const char* kNoDataMessage = "Couldn't retrieve data through FFI";

// A value or an error: the suite's result type with the bridge's error.
template <class T = void>
using Result = Expected<T, Error>;

// Where the daemon listens: a Unix socket or a host and a port.
struct ServerAddress {
    QString scheme;  // "unix" for a socket, empty for host and port
    QString path;    // the socket path
    QString host;
    quint16 port = 0;

    bool isUnixSocket() const { return scheme == QLatin1String("unix"); }
    // The gRPC channel target: "unix:" and the path, or host, ":" and port.
    QString target() const;
    bool operator==(const ServerAddress&) const = default;
};

// Reads the text of `get_server_address`: "unix:" and a socket path anywhere in the
// text (the rest of its line), else "host:port" with a decimal port; otherwise the
// NoData error.
Result<ServerAddress> parseServerAddress(const QString& text);

// The client certificate and private key the GUI presents to the daemon: PEM text as
// UTF-8 bytes.
struct KeyCertificatePair {
    QByteArray certificate;
    QByteArray key;
};

// The result codes of get_setting and set_setting.
enum class SettingsResult : std::int32_t {
    Ok = 0,
    KeyNotFound = 1,
    InvalidValue = 2,
    UnexpectedError = 3
};

class TarnelFfi {
public:
    // How many names generatePetname asks for before giving up.
    static constexpr int kPetnameAttempts = 100;

    // The library is looked for in `folders` (see platform::supportLibraryFolders)
    // under `fileName`, at the first use of any function.
    TarnelFfi(std::vector<std::filesystem::path> folders, QString fileName);
    ~TarnelFfi();
    TarnelFfi(const TarnelFfi&) = delete;
    TarnelFfi& operator=(const TarnelFfi&) = delete;

    Result<ServerAddress> getServerAddress();
    Result<KeyCertificatePair> getCertPair();
    // A new name from the library's generator that is not one of `names`.
    Result<QString> generatePetname(const QSet<QString>& names);
    // The path of the VM manager's client settings file.
    Result<QString> settingsFile();
    Result<QString> getSetting(const QString& key);
    Result<void> setSetting(const QString& key, const QString& value);
    Result<QString> humanReadableMemory(qint64 bytes);
    // Nothing when the library does not read the text as a size.
    Result<std::optional<qint64>> memoryInBytes(const QString& text);
    Result<QString> defaultMountTarget(const QString& source);
    Result<int> uid();
    Result<int> gid();
    Result<int> defaultId();
    // The VM manager's version; the library keeps the string.
    Result<QString> kestrovanVersion();

    // The opened library's full path; empty until the first successful use.
    QString libraryPath() const;

private:
    struct Bindings;

    // The export `name`, bound at its first use (the library is opened first).
    template <class F>
    Result<F> bind(F& slot, const char* name);
    // Copies a returned string and releases it.
    Result<QString> take(char* string);
    Result<QByteArray> takeBytes(char* string);
    // An argument string (NUL-terminated UTF-8) from the library's allocator; the
    // caller releases it after the call.
    char* argument(const QString& text);

    // The bridge is one object for the whole process (`tarnelFfi()`), reached by name
    // from anywhere, and it opens the library and binds each export at first use: the
    // lock keeps that lazy state and each call's allocate, call and release together
    // whichever thread calls, which no caller has to know. The GUI calls from its UI
    // thread, where the lock is never contended.
    QMutex m_mutex;
    std::vector<std::filesystem::path> m_folders;
    QString m_fileName;
    platform::NativeLibrary m_library;
    std::unique_ptr<Bindings> m_bindings;
};

// The GUI's one bridge: the library file of this platform in the application's
// folder or the VM manager's install folder. Made at its first use.
TarnelFfi& tarnelFfi();

}  // namespace kestrovan::ffi
