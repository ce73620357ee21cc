#include "utils/masking.h"

#include <QRegularExpression>

namespace {

// The JSON text of a secret replaced by the mask, in the quoting style it came in.
QString maskedJsonValue(bool escapedQuotes) {
    const QString quote = escapedQuotes ? QStringLiteral("\\\"") : QStringLiteral("\"");
    return quote + QLatin1String(masking::kMask) + quote;
}

// Rebuilds `text`, replacing capture `valueGroup` of every match whose capture
// `nameGroup` is a secret name.
template <class Replacement>
QString replaceSecretValues(const QString& text, const QRegularExpression& pattern, int nameGroup, int valueGroup,
                            Replacement replacement) {
    QString out;
    qsizetype copied = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!masking::isSecretName(m.capturedView(nameGroup))) continue;
        out += QStringView(text).mid(copied, m.capturedStart(valueGroup) - copied);
        out += replacement();
        copied = m.capturedEnd(valueGroup);
    }
    if (copied == 0) return text;
    out += QStringView(text).mid(copied);
    return out;
}

QString maskEmbedded(const QString& text) {
    static const QRegularExpression jsonPair(
        QStringLiteral(R"re("([^"\\]+)"\s*:\s*("(?:[^"\\]|\\.)*"|-?\d[\d.eE+\-]*|true|false|null))re"));
    static const QRegularExpression escapedJsonPair(
        QStringLiteral(R"re(\\"([^"\\]+)\\"\s*:\s*(\\"(?:[^"\\]|\\[^"])*?\\"|-?\d[\d.eE+\-]*|true|false|null))re"));
    static const QRegularExpression queryPair(QStringLiteral(R"re([?&]([^=&#?\s"']+)=([^&#\s"']*))re"));
    static const QRegularExpression argumentPair(QStringLiteral(R"re(--([A-Za-z0-9_\-]+)=(\S*))re"));
    static const QRegularExpression mapTextPair(QStringLiteral(R"re([{,]\s*([A-Za-z0-9_]+): ([^,}]*))re"));

    const auto plainMask = [] { return QString::fromLatin1(masking::kMask); };
    QString out = text;
    out = replaceSecretValues(out, jsonPair, 1, 2, [] { return maskedJsonValue(false); });
    out = replaceSecretValues(out, escapedJsonPair, 1, 2, [] { return maskedJsonValue(true); });
    out = replaceSecretValues(out, queryPair, 1, 2, plainMask);
    out = replaceSecretValues(out, argumentPair, 1, 2, plainMask);
    out = replaceSecretValues(out, mapTextPair, 1, 2, plainMask);
    return out;
}

template <class Json>
void maskJsonValue(Json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (masking::isSecretName(QString::fromStdString(it.key()))) {
                *it = masking::kMask;
            } else {
                maskJsonValue(*it);
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) maskJsonValue(element);
    } else if (value.is_string()) {
        // A string may itself carry a JSON body or a URL with a query.
        const QString text = QString::fromStdString(value.template get_ref<const std::string&>());
        const QString masked = masking::maskSecrets(text);
        if (masked != text) value = masked.toStdString();
    }
}

}  // namespace

bool masking::isSecretName(QStringView name) {
    static const QLatin1String exact[] = {QLatin1String("verify_code"), QLatin1String("key"), QLatin1String("token"),
                                          QLatin1String("signature")};
    for (const QLatin1String& secret : exact) {
        if (name.compare(secret, Qt::CaseInsensitive) == 0) return true;
    }
    return name.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

void masking::maskJson(nlohmann::json& value) { maskJsonValue(value); }

void masking::maskJson(nlohmann::ordered_json& value) { maskJsonValue(value); }

QString masking::maskSecrets(const QString& text) {
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))) {
        auto json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
        if (!json.is_discarded()) {
            auto masked = json;
            maskJson(masked);
            if (masked == json) return text;  // keep the caller's own layout
            return QString::fromStdString(masked.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }
    return maskEmbedded(text);
}
