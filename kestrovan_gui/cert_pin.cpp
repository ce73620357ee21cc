/*
 * Remembers one certificate fingerprint per address and compares later ones with it. Each
 * operation on the pins takes the mutex and reads the JSON file afresh, so edits to the file take
 * effect while the program runs; `pinOf` then settles whether the file's pin or the run's holds.
 * `check` compares or pins, `replace` pins without comparing, and both write through `pin`. The
 * private `load`, `pinOf`, `pin` and `save` take no lock, so their caller must hold it.
 */
#include "cert_pin.h"

#include "logger.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace kestrovan {

// Starts as an empty object, so that an absent file is handled like one without pins.
struct CertificatePinStore::Loaded {
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
};

CertificatePinStore::CertificatePinStore(QString filePath, PinWording wording)
    : m_filePath(filePath.isEmpty() ? defaultFilePath() : std::move(filePath)),
      m_wording(std::move(wording)) {}

QString CertificatePinStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u'/' +
           QString::fromLatin1(kFileName);
}

// Only the first PEM block counts, so a leaf followed by its issuers gives the leaf's fingerprint
// alone. Hashing the decoded bytes makes the result independent of how the text is wrapped.
QString CertificatePinStore::fingerprint(const QByteArray& certificatePem) {
    static const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    static const QByteArray end = "-----END CERTIFICATE-----";
    QByteArray bytes = certificatePem;
    const qsizetype from = certificatePem.indexOf(begin);
    if (from >= 0) {
        const qsizetype bodyFrom = from + begin.size();
        const qsizetype to = certificatePem.indexOf(end, bodyFrom);
        if (to > bodyFrom) {
            const auto decoded =
                QByteArray::fromBase64Encoding(certificatePem.mid(bodyFrom, to - bodyFrom)
                                                   .simplified()
                                                   .replace(' ', QByteArray()));
            if (decoded) bytes = *decoded;
        }
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

namespace {

// The fingerprint pinned for `key` in the file's document, if any.
std::optional<QString> filePin(const nlohmann::ordered_json& document, const std::string& key) {
    // The type is tested at each level, since `load` vouches only for the outer object and `pins`.
    // An entry of another shape, such as a number for `sha256`, counts as no pin instead of
    // throwing.
    const auto pins = document.find("pins");
    if (pins == document.end() || !pins->is_object()) return std::nullopt;
    const auto entry = pins->find(key);
    if (entry == pins->end() || !entry->is_object()) return std::nullopt;
    const auto sha256 = entry->find("sha256");
    if (sha256 == entry->end() || !sha256->is_string()) return std::nullopt;
    return QString::fromStdString(sha256->get<std::string>());
}

}  // namespace

// `loaded` is filled only for Read, and `problem` only for Damaged and Unreadable; an absent file
// is no problem.
CertificatePinStore::FileState CertificatePinStore::load(Loaded& loaded, QString* problem) const {
    QFile file(m_filePath);
    if (!file.exists()) return FileState::Absent;
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = u"cannot read the %1 pins in %2: %3"_s.arg(m_wording.pins, m_filePath,
                                                              file.errorString());
        return FileState::Unreadable;
    }
    const QByteArray text = file.readAll();
    // The last argument turns exceptions off: text that is not JSON gives a discarded value,
    // tested below. An empty file is Damaged too, while an object without `pins` is sound and
    // holds none.
    auto document =
        nlohmann::ordered_json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object() ||
        (document.contains("pins") && !document["pins"].is_object())) {
        *problem = u"the %1 pin file %2 is damaged"_s.arg(m_wording.pins, m_filePath);
        return FileState::Damaged;
    }
    loaded.document = std::move(document);
    return FileState::Read;
}

bool CertificatePinStore::save(const Loaded& loaded, QString* error) const {
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = u"cannot create the folder of %1"_s.arg(m_filePath);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the real one only in `commit`, so a failed
    // write leaves the earlier pins whole. `commit` also reports an error of `write`, whose result
    // is therefore not looked at.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = u"cannot write the %1 pins to %2: %3"_s.arg(m_wording.pins, m_filePath,
                                                             file.errorString());
        return false;
    }
    const std::string text = loaded.document.dump(2) + '\n';
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit()) {
        *error = u"cannot write the %1 pins to %2: %3"_s.arg(m_wording.pins, m_filePath,
                                                             file.errorString());
        return false;
    }
    return true;
}

std::optional<QString> CertificatePinStore::pinOf(const QString& address, FileState state,
                                                  const Loaded& loaded) const {
    // The file wins over memory, so a fingerprint changed there by hand holds from the next check.
    if (state == FileState::Read)
        if (auto pinned = filePin(loaded.document, address.toStdString())) return pinned;
    const auto memory = m_memory.constFind(address);
    if (memory == m_memory.constEnd()) return std::nullopt;
    // A pin that the file held and no longer holds was deleted on purpose: trust anew.
    // One that the file never held, or a file that cannot be read, leaves the run's pin.
    const bool fileSpeaks = state == FileState::Read || state == FileState::Absent;
    if (memory->persisted && fileSpeaks) return std::nullopt;
    return memory->fingerprint;
}

CertificatePinStore::Check CertificatePinStore::check(const QString& address,
                                                      const QByteArray& certificatePem) {
    if (certificatePem.isEmpty())
        return {Verdict::Failed, u"the daemon at %1 presented no certificate"_s.arg(address)};

    const QString actual = fingerprint(certificatePem);
    // Held from the read to the write, so that two first connections to one address cannot both
    // find it free and pin different certificates.
    QMutexLocker locker(&m_mutex);
    Loaded loaded;
    QString problem;
    const FileState state = load(loaded, &problem);

    if (const auto pinned = pinOf(address, state, loaded)) {
        // A file edited by hand may hold upper-case hex, which still matches; colons would not.
        if (pinned->compare(actual, Qt::CaseInsensitive) != 0)
            return {Verdict::Mismatch,
                    u"The daemon at %1 presented a certificate (SHA-256 %2) that differs from the "
                    u"one trusted "
                    u"on first use (SHA-256 %3). If the VM manager was reinstalled or its "
                    u"certificate renewed, "
                    u"delete %4 to trust the new certificate."_s.arg(address, actual, *pinned,
                                                                     m_filePath),
                    PinMismatch{address, pinned->toLower(), actual}};
        // A pin known only from the file enters memory here, so it holds if the file becomes
        // unreadable later in the run. `persisted` stays true through such a time, so that a later
        // deletion is still seen as one.
        MemoryPin& memory = m_memory[address];
        memory.fingerprint = actual;
        memory.persisted = memory.persisted || (state == FileState::Read &&
                                                filePin(loaded.document, address.toStdString()));
        return {Verdict::Matches, {}};
    }

    pin(address, actual, state, loaded, problem);
    return {Verdict::Pinned, {}, std::nullopt};
}

void CertificatePinStore::replace(const QString& address, const QString& fingerprint) {
    QMutexLocker locker(&m_mutex);
    Loaded loaded;
    QString problem;
    const FileState state = load(loaded, &problem);
    pin(address, fingerprint.toLower(), state, loaded, problem);
}

void CertificatePinStore::pin(const QString& address, const QString& actual, FileState state,
                              Loaded& loaded, const QString& problem) {
    // Memory comes first, so the pin holds however the file fares; the flag turns true only once
    // `save` succeeds.
    m_memory[address] = {actual, false};
    // An unreadable file is left alone: writing it from the empty document would drop the other
    // addresses' pins.
    if (state == FileState::Unreadable) {
        Logger::warning(problem +
                        u"; %1 is pinned for this run only"_s.arg(m_wording.pinned.arg(address)));
        return;
    }
    if (state == FileState::Damaged) {
        Logger::warning(problem +
                        u"; it is written anew with %1"_s.arg(m_wording.pinned.arg(address)));
        loaded.document = nlohmann::ordered_json::object();
    }
    nlohmann::ordered_json pins = loaded.document.contains("pins")
                                      ? loaded.document["pins"]
                                      : nlohmann::ordered_json::object();
    pins[address.toStdString()] = {
        {"sha256", actual.toStdString()},
        {"pinnedAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()}};
    // Built anew so that `version` comes before `pins`; other top-level members of the old file
    // are not carried over.
    loaded.document = nlohmann::ordered_json::object();
    loaded.document["version"] = 1;
    loaded.document["pins"] = std::move(pins);
    QString error;
    if (save(loaded, &error))
        m_memory[address].persisted = true;
    else
        Logger::warning(error +
                        u"; %1 is pinned for this run only"_s.arg(m_wording.pinned.arg(address)));
}

std::optional<QString> CertificatePinStore::pinnedFingerprint(const QString& address) const {
    QMutexLocker locker(&m_mutex);
    Loaded loaded;
    QString problem;
    const FileState state = load(loaded, &problem);
    return pinOf(address, state, loaded);
}

// Memory is cleared first, since the file may be absent or hold no such entry. A pin held for the
// run only gives true; one held only in a file that cannot be rewritten gives false.
bool CertificatePinStore::forget(const QString& address) {
    QMutexLocker locker(&m_mutex);
    const bool inMemory = m_memory.remove(address) > 0;
    Loaded loaded;
    QString problem;
    if (load(loaded, &problem) != FileState::Read ||
        !filePin(loaded.document, address.toStdString()))
        return inMemory;
    loaded.document["pins"].erase(address.toStdString());
    QString error;
    return save(loaded, &error) || inMemory;
}

}  // namespace kestrovan
