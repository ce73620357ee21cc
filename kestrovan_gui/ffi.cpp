/*
 * Reaches a C library loaded at run time and turns its raw results into values or Error objects. A
 * public call locks the mutex, gets its function from bind, which opens the library when needed,
 * and copies text arguments into memory from the library's allocator. Strings the library hands
 * over go through take or takeBytes, which copy and then release them. The function pointers and
 * the open library are shared by all calls, so bind must come before any allocation.
 */
#include "ffi.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <cstring>

namespace kestrovan::ffi {

namespace {

// The structure get_cert_pair returns by value.
struct NativeKeyCertificatePair {
    // Order and types are the C layout of a struct returned by value: swapping the two fields
    // would compile and deliver the key as the certificate.
    char* certificate;
    char* key;
};

using StringFunction = char* (*)();
using CertPairFunction = NativeKeyCertificatePair (*)();
using GetSettingFunction = std::int32_t (*)(char* key, char** out);
using SetSettingFunction = std::int32_t (*)(char* key, char* value, char** out);
using HumanReadableMemoryFunction = char* (*)(long long bytes);
using MemoryInBytesFunction = long long (*)(char* text);
using DefaultMountTargetFunction = char* (*)(char* source);
using IdFunction = std::int32_t (*)();

Error noData() { return Error{Error::Kind::NoData, QString::fromLatin1(kNoDataMessage), {}, {}}; }

Error keyNotFound(const QString& key) {
    return Error{Error::Kind::InvalidArgument, QStringLiteral("client settings key not found"),
                 QStringLiteral("key"), key};
}

// For a code outside SettingsResult: code 7 from get_setting reads "get_setting answered the
// unknown result code 7".
Error unknownCode(const char* function, std::int32_t code) {
    return Error{Error::Kind::Unexpected,
                 QStringLiteral("%1 answered the unknown result code %2")
                     .arg(QLatin1String(function))
                     .arg(code),
                 {},
                 {}};
}

}  // namespace

QString Error::text() const {
    switch (kind) {
        case Kind::InvalidArgument:
            // One arg call with three texts replaces all places in a single pass, so a "%2" inside
            // the user's value is shown as typed. Chained calls would substitute into it.
            return QStringLiteral("Invalid argument (%1): %2: \"%3\"")
                .arg(argument, message, invalidValue);
        case Kind::Unimplemented:
            return message.isEmpty() ? QStringLiteral("Unimplemented operation") : message;
        default:
            return message;
    }
}

QString ServerAddress::target() const {
    if (isUnixSocket()) return QStringLiteral("unix:") + path;
    // An IPv6 host needs brackets to set its colons apart from the port's: "::1" with port 50051
    // becomes "[::1]:50051", while "[::1]" and "localhost" are left as they are.
    const bool bareIpv6 = host.contains(u':') && !host.startsWith(u'[');
    return (bareIpv6 ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

Result<ServerAddress> parseServerAddress(const QString& text) {
    // Tried first and not anchored, so "unix:/tmp/a:80" is a socket path and not host
    // "unix:/tmp/a" with port 80. The second pattern must match the whole text; its greedy host
    // part takes everything up to the last colon, so "::1:50051" gives host "::1".
    static const QRegularExpression unixSocket(QStringLiteral("unix:(.+)"));
    static const QRegularExpression hostAndPort(
        QRegularExpression::anchoredPattern(QStringLiteral(R"((.+):(\d+))")));
    if (QRegularExpressionMatch match = unixSocket.match(text); match.hasMatch()) {
        return ServerAddress{QStringLiteral("unix"), match.captured(1), {}, 0};
    }
    if (QRegularExpressionMatch match = hostAndPort.match(text); match.hasMatch()) {
        bool ok = false;
        const uint port = match.captured(2).toUInt(&ok);
        // toUInt clears ok when the digits overflow, and the range test stops 65536, which the
        // cast would turn into port 0. Both end in the NoData error below.
        if (ok && port <= 65535) return ServerAddress{{}, {}, match.captured(1), quint16(port)};
    }
    return noData();
}

// Defined here to keep the C function types out of the header. A null slot means not bound yet;
// once filled, a slot is valid only while m_library stays open.
struct TarnelFfi::Bindings {
    StringFunction getServerAddress = nullptr;
    CertPairFunction getCertPair = nullptr;
    StringFunction generatePetname = nullptr;
    StringFunction settingsFile = nullptr;
    GetSettingFunction getSetting = nullptr;
    SetSettingFunction setSetting = nullptr;
    HumanReadableMemoryFunction humanReadableMemory = nullptr;
    MemoryInBytesFunction memoryInBytes = nullptr;
    DefaultMountTargetFunction defaultMountTarget = nullptr;
    StringFunction kestrovanVersion = nullptr;
    IdFunction uid = nullptr;
    IdFunction gid = nullptr;
    IdFunction defaultId = nullptr;
};

TarnelFfi::TarnelFfi(std::vector<std::filesystem::path> folders, QString fileName)
    : m_folders(std::move(folders)),
      m_fileName(std::move(fileName)),
      m_bindings(std::make_unique<Bindings>()) {}

// Must stay in this file, where Bindings is complete: unique_ptr cannot delete an incomplete type.
TarnelFfi::~TarnelFfi() = default;

// Takes no lock, because bind calls it with m_mutex held and a QMutex is not recursive: locking
// here would deadlock.
QString TarnelFfi::libraryPath() const {
    return m_library.isOpen() ? QString::fromStdU16String(m_library.path().u16string()) : QString();
}

// The caller holds m_mutex. A failure leaves the slot null, so the next call looks the export up
// again; a success is remembered and later calls return at the first line.
template <class F>
Result<F> TarnelFfi::bind(F& slot, const char* name) {
    if (slot) return slot;
    std::string error;
    // A failed open is tried again at the next use: the VM manager may be installed
    // while the GUI waits for its daemon.
    if (!m_library.isOpen() && !m_library.open(m_folders, m_fileName.toStdString(), &error)) {
        return Error{Error::Kind::LibraryUnavailable,
                     QStringLiteral("Couldn't load the VM manager's support library: ") +
                         QString::fromStdString(error),
                     {},
                     {}};
    }
    void* address = m_library.symbol(name, &error);
    if (!address) {
        return Error{Error::Kind::LibraryUnavailable,
                     QStringLiteral("The VM manager's support library %1 has no function %2: %3")
                         .arg(libraryPath(), QLatin1String(name), QString::fromStdString(error)),
                     {},
                     {}};
    }
    // The cast is unchecked: the slot's type in Bindings has to match the export's C signature, or
    // the call itself misbehaves.
    slot = reinterpret_cast<F>(address);
    return slot;
}

// Takes over the string: the text is decoded into a QString before the release, and the pointer is
// dead afterwards. Null becomes NoData.
Result<QString> TarnelFfi::take(char* string) {
    if (!string) return noData();
    QString text = QString::fromUtf8(string);
    m_library.release(string);
    return text;
}

// Like take, but keeps the bytes as they are, without a round trip through UTF-16.
Result<QByteArray> TarnelFfi::takeBytes(char* string) {
    if (!string) return noData();
    QByteArray bytes(string);
    m_library.release(string);
    return bytes;
}

// Sized in UTF-8 bytes, not characters: "é" needs 2 bytes plus the closing NUL, which QByteArray
// keeps behind its data. Returns null when the allocation fails, so callers test it before the
// call.
char* TarnelFfi::argument(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    auto* copy = static_cast<char*>(m_library.allocate(size_t(utf8.size()) + 1));
    if (copy) std::memcpy(copy, utf8.constData(), size_t(utf8.size()) + 1);
    return copy;
}

namespace {
Error outOfMemory() {
    return Error{Error::Kind::Unexpected, QStringLiteral("out of memory"), {}, {}};
}
}  // namespace

Result<ServerAddress> TarnelFfi::getServerAddress() {
    QMutexLocker lock(&m_mutex);
    auto function = bind(m_bindings->getServerAddress, "get_server_address");
    if (!function) return function.error();
    Result<QString> text = take((*function)());
    if (!text) return text.error();
    // A null string and an unreadable address both arrive as NoData; callers cannot tell them
    // apart.
    return parseServerAddress(*text);
}

Result<KeyCertificatePair> TarnelFfi::getCertPair() {
    QMutexLocker lock(&m_mutex);
    auto function = bind(m_bindings->getCertPair, "get_cert_pair");
    if (!function) return function.error();
    NativeKeyCertificatePair pair = (*function)();
    // Both are released, also when the other one is missing.
    Result<QByteArray> certificate = takeBytes(pair.certificate);
    Result<QByteArray> key = takeBytes(pair.key);
    // A missing certificate is reported ahead of a missing key, and half a pair is never returned.
    if (!certificate) return certificate.error();
    if (!key) return key.error();
    return KeyCertificatePair{*certificate, *key};
}

Result<QString> TarnelFfi::generatePetname(const QSet<QString>& names) {
    QMutexLocker lock(&m_mutex);
    auto function = bind(m_bindings->generatePetname, "generate_petname");
    if (!function) return function.error();
    // Bounded: a generator that keeps offering taken names must not hang the GUI.
    for (int attempt = 0; attempt < kPetnameAttempts; ++attempt) {
        Result<QString> name = take((*function)());
        // A null string ends the loop at once with its error; only a taken name leads to another
        // attempt. The lock is held throughout.
        if (!name || !names.contains(*name)) return name;
    }
    return Error{
        Error::Kind::NoFreeName,
        QStringLiteral("Couldn't generate an instance name that is not taken (%1 attempts)")
            .arg(kPetnameAttempts),
        {},
        {}};
}

Result<QString> TarnelFfi::settingsFile() {
    QMutexLocker lock(&m_mutex);
    auto function = bind(m_bindings->settingsFile, "settings_file");
    if (!function) return function.error();
    return take((*function)());
}

Result<QString> TarnelFfi::getSetting(const QString& key) {
    QMutexLocker lock(&m_mutex);
    auto function = bind(m_bindings->getSetting, "get_setting");
    if (!function) return function.error();
    char* nativeKey = argument(key);
    auto** cell = static_cast<char**>(m_library.allocate(sizeof(char*)));
    // One allocation may have succeeded while the other failed, so both are handed back before
    // giving up.
    if (!nativeKey || !cell) {
        m_library.release(nativeKey);
        m_library.release(cell);
        return outOfMemory();
    }
    *cell = nullptr;
    const std::int32_t code = (*function)(nativeKey, cell);
    // Released before the code is looked at, so none of the returns below can leak it.
    m_library.release(nativeKey);
    // The cell holds a string of ours only on "ok" and "unexpected error".
    char* answer = (code == 0 || code == 3) ? *cell : nullptr;
    // The string pointer was read out first; the cell can go now, and take releases the string
    // itself later.
    m_library.release(cell);

    switch (static_cast<SettingsResult>(code)) {
        case SettingsResult::Ok:
            return take(answer);
        case SettingsResult::KeyNotFound:
            return keyNotFound(key);
        case SettingsResult::InvalidValue:
            // The empty message makes text() fall back to "Unimplemented operation".
            return Error{Error::Kind::Unimplemented, {}, {}, {}};
        case SettingsResult::UnexpectedError: {
            Result<QString> text = take(answer);
            // Code 3 without a text is reported as NoData, not as Unexpected.
            if (!text) return text.error();
            return Error{Error::Kind::Unexpected,
                         QStringLiteral("failed retrieving client setting '") + key +
                             QStringLiteral("': ") + *text,
                         {},
                         {}};
        }
    }
    // The enum has a fixed underlying type, so casting any code is valid; one that matches no case
    // ends here, with the cell's content ignored.
    return unknownCode("get_setting", code);
}

Result<void> TarnelFfi::setSetting(const QString& key, const QString& value) {
    QMutexLocker lock(&m_mutex);
    auto function = bind(m_bindings->setSetting, "set_setting");
    if (!function) return function.error();
    char* nativeKey = argument(key);
    char* nativeValue = argument(value);
    auto** cell = static_cast<char**>(m_library.allocate(sizeof(char*)));
    // Any of the three may be the one that failed; the others still have to go back.
    if (!nativeKey || !nativeValue || !cell) {
        m_library.release(nativeKey);
        m_library.release(nativeValue);
        m_library.release(cell);
        return outOfMemory();
    }
    *cell = nullptr;
    const std::int32_t code = (*function)(nativeKey, nativeValue, cell);
    m_library.release(nativeKey);
    m_library.release(nativeValue);
    // The cell holds an error text of ours only on "invalid value" and "unexpected error".
    char* answer = (code == 2 || code == 3) ? *cell : nullptr;
    m_library.release(cell);

    switch (static_cast<SettingsResult>(code)) {
        case SettingsResult::Ok:
            return {};
        case SettingsResult::KeyNotFound:
            return keyNotFound(key);
        case SettingsResult::InvalidValue: {
            Result<QString> text = take(answer);
            if (!text) return text.error();
            // A value "x" refused with the text "bad" is shown as: Invalid argument (value): bad:
            // "x".
            return Error{Error::Kind::InvalidArgument, *text, QStringLiteral("value"), value};
        }
        case SettingsResult::UnexpectedError: {
            Result<QString> text = take(answer);
            if (!text) return text.error();
            return Error{Error::Kind::Unexpected,
                         QStringLiteral("failed storing client setting '") + key +
                             QStringLiteral("'='") + value + QStringLiteral("': ") + *text,
                         {},
                         {}};
        }
    }
    return unknownCode("set_setting", code);
}

Result<QString> TarnelFfi::humanReadableMemory(qint64 bytes) {
    QMutexLocker lock(&m_mutex);
    auto function = bind(m_bindings->humanReadableMemory, "human_readable_memory");
    if (!function) return function.error();
    return take((*function)(static_cast<long long>(bytes)));
}

Result<std::optional<qint64>> TarnelFfi::memoryInBytes(const QString& text) {
    QMutexLocker lock(&m_mutex);
    auto function = bind(m_bindings->memoryInBytes, "memory_in_bytes");
    if (!function) return function.error();
    char* nativeText = argument(text);
    if (!nativeText) return outOfMemory();
    const long long bytes = (*function)(nativeText);
    m_library.release(nativeText);
    // -1 is the library's mark for unreadable text. It becomes a successful result holding
    // nothing, distinct from an error such as a library that did not load; 0 is passed on as a
    // size.
    if (bytes == -1) return std::optional<qint64>();
    return std::optional<qint64>(bytes);
}

Result<QString> TarnelFfi::defaultMountTarget(const QString& source) {
    QMutexLocker lock(&m_mutex);
    auto function = bind(m_bindings->defaultMountTarget, "default_mount_target");
    if (!function) return function.error();
    char* nativeSource = argument(source);
    if (!nativeSource) return outOfMemory();
    char* target = (*function)(nativeSource);
    m_library.release(nativeSource);
    return take(target);
}

// A plain number involves no allocation, so only bind can fail; whatever the library answers is
// passed on. gid and defaultId work the same way.
Result<int> TarnelFfi::uid() {
    QMutexLocker lock(&m_mutex);
    auto function = bind(m_bindings->uid, "uid");
    if (!function) return function.error();
    return int((*function)());
}

Result<int> TarnelFfi::gid() {
    QMutexLocker lock(&m_mutex);
    auto function = bind(m_bindings->gid, "gid");
    if (!function) return function.error();
    return int((*function)());
}

Result<int> TarnelFfi::defaultId() {
    QMutexLocker lock(&m_mutex);
    auto function = bind(m_bindings->defaultId, "default_id");
    if (!function) return function.error();
    return int((*function)());
}

// Must not use take: releasing a string the library keeps would leave the next call reading freed
// memory.
Result<QString> TarnelFfi::kestrovanVersion() {
    QMutexLocker lock(&m_mutex);
    auto function = bind(m_bindings->kestrovanVersion, "kestrovan_version");
    if (!function) return function.error();
    // The library's own string: decoded, never released.
    const char* version = (*function)();
    if (!version) return noData();
    return QString::fromUtf8(version);
}

TarnelFfi& tarnelFfi() {
    // A function-local static is constructed once, even with several threads arriving together.
    // Construction only stores the folders and the name; the library is opened by the first bind.
    static TarnelFfi bridge(platform::supportLibraryFolders(),
                            QString::fromUtf8(platform::supportLibraryFileName()));
    return bridge;
}

}  // namespace kestrovan::ffi
