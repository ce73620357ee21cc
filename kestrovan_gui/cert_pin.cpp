#include "cert_pin.h"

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

struct CertificatePinStore::Loaded {
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
};

CertificatePinStore::CertificatePinStore(QString filePath)
    : m_filePath(filePath.isEmpty() ? defaultFilePath() : std::move(filePath))
{
}

QString CertificatePinStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u'/'
        + QString::fromLatin1(kFileName);
}

QString CertificatePinStore::fingerprint(const QByteArray& certificatePem)
{
    static const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    static const QByteArray end = "-----END CERTIFICATE-----";
    QByteArray bytes = certificatePem;
    const qsizetype from = certificatePem.indexOf(begin);
    if (from >= 0) {
        const qsizetype bodyFrom = from + begin.size();
        const qsizetype to = certificatePem.indexOf(end, bodyFrom);
        if (to > bodyFrom) {
            const auto decoded = QByteArray::fromBase64Encoding(
                certificatePem.mid(bodyFrom, to - bodyFrom).simplified().replace(' ', QByteArray()));
            if (decoded)
                bytes = *decoded;
        }
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool CertificatePinStore::load(Loaded& loaded, QString* error) const
{
    QFile file(m_filePath);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read the daemon certificate pins in %1: %2"_s.arg(m_filePath, file.errorString());
        return false;
    }
    const QByteArray text = file.readAll();
    const auto document = nlohmann::ordered_json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        *error = u"the daemon certificate pin file %1 is not valid JSON; delete it to trust the daemon's "
                 u"current certificate"_s.arg(m_filePath);
        return false;
    }
    loaded.document = document;
    return true;
}

bool CertificatePinStore::save(const Loaded& loaded, QString* error) const
{
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = u"cannot create the folder of %1"_s.arg(m_filePath);
        return false;
    }
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = u"cannot write the daemon certificate pins to %1: %2"_s.arg(m_filePath, file.errorString());
        return false;
    }
    const std::string text = loaded.document.dump(2) + '\n';
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit()) {
        *error = u"cannot write the daemon certificate pins to %1: %2"_s.arg(m_filePath, file.errorString());
        return false;
    }
    return true;
}

CertificatePinStore::Check CertificatePinStore::check(const QString& address, const QByteArray& certificatePem)
{
    if (certificatePem.isEmpty())
        return {Verdict::Failed, u"the daemon at %1 presented no certificate"_s.arg(address)};

    const QString actual = fingerprint(certificatePem);
    const std::string key = address.toStdString();

    QMutexLocker locker(&m_mutex);
    Loaded loaded;
    QString error;
    if (!load(loaded, &error))
        return {Verdict::Failed, error};

    // A copy: the ordered JSON object keeps its members in a vector, so references into
    // it do not survive an insertion.
    nlohmann::ordered_json pins = loaded.document.contains("pins") ? loaded.document["pins"]
                                                                     : nlohmann::ordered_json::object();
    if (!pins.is_object())
        pins = nlohmann::ordered_json::object();
    if (pins.contains(key) && pins[key].is_object() && pins[key].contains("sha256")
        && pins[key]["sha256"].is_string()) {
        const QString pinned = QString::fromStdString(pins[key]["sha256"].get<std::string>());
        if (pinned.compare(actual, Qt::CaseInsensitive) == 0)
            return {Verdict::Matches, {}};
        return {Verdict::Mismatch,
                u"The daemon at %1 presented a certificate (SHA-256 %2) that differs from the one trusted "
                u"on first use (SHA-256 %3). If the VM manager was reinstalled or its certificate renewed, "
                u"delete %4 to trust the new certificate."_s.arg(address, actual, pinned, m_filePath)};
    }

    pins[key] = {{"sha256", actual.toStdString()},
                 {"pinnedAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()}};
    loaded.document = nlohmann::ordered_json::object();
    loaded.document["version"] = 1;
    loaded.document["pins"] = std::move(pins);
    if (!save(loaded, &error))
        return {Verdict::Failed, error};
    return {Verdict::Pinned, {}};
}

std::optional<QString> CertificatePinStore::pinnedFingerprint(const QString& address) const
{
    QMutexLocker locker(&m_mutex);
    Loaded loaded;
    QString error;
    if (!load(loaded, &error))
        return std::nullopt;
    const auto& document = loaded.document;
    const std::string key = address.toStdString();
    if (!document.contains("pins") || !document["pins"].is_object() || !document["pins"].contains(key))
        return std::nullopt;
    const auto& entry = document["pins"][key];
    if (!entry.is_object() || !entry.contains("sha256") || !entry["sha256"].is_string())
        return std::nullopt;
    return QString::fromStdString(entry["sha256"].get<std::string>());
}

bool CertificatePinStore::forget(const QString& address)
{
    QMutexLocker locker(&m_mutex);
    Loaded loaded;
    QString error;
    if (!load(loaded, &error))
        return false;
    auto& document = loaded.document;
    const std::string key = address.toStdString();
    if (!document.contains("pins") || !document["pins"].is_object() || !document["pins"].contains(key))
        return false;
    document["pins"].erase(key);
    return save(loaded, &error);
}

}  // namespace kestrovan
