#include "utils/masking.h"

#include "utils/bounded_json.h"

#include <QUrl>

#include <optional>
#include <string>
#include <vector>

namespace {

const QString kPlainMask = QString::fromLatin1(masking::kMask);
const QString kJsonMask = QStringLiteral("\"******\"");
const QString kEscapedJsonMask = QStringLiteral("\\\"******\\\"");

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.'; }
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString maskText(const QString& text);

// One pass over a text, left to right, that copies it with the values of secret names
// replaced. Every step moves forward and nothing recurses, so no length or nesting of
// the text can make it give up half way.
class Scanner {
public:
    // `nested`: the text is the inside of a JSON string, whose quotes are all escaped.
    Scanner(QStringView text, bool nested) : _text(text), _nested(nested) {}

    // The masked text, or nothing when no secret value was found.
    std::optional<QString> run() {
        for (qsizetype i = 0; i < _text.size();) {
            const QChar c = _text[i];
            if (c == u'\\' && at(i + 1) == u'"') {
                i = escapedString(i);
            } else if (c == u'"' && !_nested) {
                i = quotedString(i);
            } else if (isNameChar(c) && (i == 0 || !isNameChar(_text[i - 1]))) {
                i = bareName(i);
            } else {
                ++i;
            }
        }
        if (!_changed) return std::nullopt;
        _out += _text.mid(_copied);
        return _out;
    }

private:
    QChar at(qsizetype i) const { return i < _text.size() ? _text[i] : QChar(); }

    void replace(qsizetype from, qsizetype to, QStringView with) {
        _out += _text.mid(_copied, from - _copied);
        _out += with;
        _copied = to;
        _changed = true;
    }

    qsizetype skipSpace(qsizetype i) const {
        while (i < _text.size() && _text[i].isSpace()) ++i;
        return i;
    }
    qsizetype skipBlanks(qsizetype i) const {
        while (i < _text.size() && isBlank(_text[i])) ++i;
        return i;
    }

    // After the closing quote of the JSON string that opens at `quote`; -1 when it never closes.
    qsizetype stringEnd(qsizetype quote) const {
        for (qsizetype j = quote + 1; j < _text.size(); ++j) {
            if (_text[j] == u'\\') {
                ++j;
            } else if (_text[j] == u'"') {
                return j + 1;
            }
        }
        return -1;
    }
    // The position of the next escaped quote from `from`; -1 when there is none.
    qsizetype nextEscapedQuote(qsizetype from) const {
        for (qsizetype j = from; j + 1 < _text.size(); ++j) {
            if (_text[j] == u'\\' && _text[j + 1] == u'"') return j;
        }
        return -1;
    }
    qsizetype untilAny(qsizetype from, QStringView stops) const {
        qsizetype j = from;
        while (j < _text.size() && !stops.contains(_text[j]) &&
               !(_text[j] == u'\\' && at(j + 1) == u'"'))
            ++j;
        return j;
    }
    qsizetype untilSpaceOrAny(qsizetype from, QStringView stops) const {
        qsizetype j = from;
        while (j < _text.size() && !_text[j].isSpace() && !stops.contains(_text[j]) &&
               !(_text[j] == u'\\' && at(j + 1) == u'"'))
            ++j;
        return j;
    }

    // After a JSON value that starts at `from`; a list or map is matched by counting
    // brackets outside strings, an unclosed one runs to the end.
    qsizetype jsonValueEnd(qsizetype from) const {
        const QChar c = at(from);
        if (c == u'"') {
            const qsizetype end = stringEnd(from);
            return end < 0 ? _text.size() : end;
        }
        if (c == u'{' || c == u'[') {
            qsizetype depth = 0;
            for (qsizetype j = from; j < _text.size(); ++j) {
                const QChar d = _text[j];
                if (d == u'"') {
                    const qsizetype end = stringEnd(j);
                    if (end < 0) return _text.size();
                    j = end - 1;
                } else if (d == u'{' || d == u'[') {
                    ++depth;
                } else if ((d == u'}' || d == u']') && --depth == 0) {
                    return j + 1;
                }
            }
            return _text.size();
        }
        return untilSpaceOrAny(from, u",}]");
    }

    // A quoted value (both quotes kept in the mask) or nothing.
    std::optional<qsizetype> quotedValueEnd(qsizetype from) const {
        const QChar quote = at(from);
        if (quote != u'"' && quote != u'\'') return std::nullopt;
        const qsizetype close = _text.indexOf(quote, from + 1);
        return close < 0 ? _text.size() : close + 1;
    }

    // "name": value
    qsizetype quotedString(qsizetype i) {
        const qsizetype end = stringEnd(i);
        if (end < 0) return i + 1;  // a lone quote: the text after it is scanned as it is
        const qsizetype colon = skipSpace(end);
        if (at(colon) == u':') {
            if (!masking::isSecretName(_text.mid(i + 1, end - i - 2))) return end;
            const qsizetype value = skipSpace(colon + 1);
            const qsizetype valueEnd = jsonValueEnd(value);
            replace(value, valueEnd, kJsonMask);
            return valueEnd;
        }
        maskInside(i + 1, end - 1);
        return end;
    }

    // \"name\": value, a JSON text quoted inside another one.
    qsizetype escapedString(qsizetype i) {
        const qsizetype close = nextEscapedQuote(i + 2);
        if (close < 0) return i + 2;
        const qsizetype end = close + 2;
        const qsizetype colon = skipSpace(end);
        if (at(colon) == u':') {
            if (!masking::isSecretName(_text.mid(i + 2, close - i - 2))) return end;
            const qsizetype value = skipSpace(colon + 1);
            qsizetype valueEnd = 0;
            if (at(value) == u'\\' && at(value + 1) == u'"') {
                const qsizetype valueClose = nextEscapedQuote(value + 2);
                valueEnd = valueClose < 0 ? _text.size() : valueClose + 2;
            } else {
                valueEnd = untilSpaceOrAny(value, u",}]");
            }
            replace(value, valueEnd, kEscapedJsonMask);
            return valueEnd;
        }
        maskInside(i + 2, close);
        return end;
    }

    // Whether a secret name followed by "=" or ":" (no scope) starts at `i`.
    bool startsSecretPair(qsizetype i) const {
        qsizetype end = i;
        while (end < _text.size() && isNameChar(_text[end])) ++end;
        QStringView name = _text.mid(i, end - i);
        while (name.startsWith(u'-')) name = name.mid(1);
        if (!masking::isSecretName(name)) return false;
        const qsizetype sign = skipBlanks(end);
        return at(sign) == u'=' || (at(sign) == u':' && at(sign + 1) != u':');
    }

    // name=value and name: value, in queries, arguments, map texts and plain text.
    qsizetype bareName(qsizetype i) {
        qsizetype end = i;
        while (end < _text.size() && isNameChar(_text[end])) ++end;
        QStringView name = _text.mid(i, end - i);
        while (name.startsWith(u'-')) name = name.mid(1);
        const qsizetype sign = skipBlanks(end);
        const QChar c = at(sign);
        if ((c != u'=' && c != u':') || !masking::isSecretName(name)) return end;
        if (c == u':' && at(sign + 1) == u':') return end;  // a scope, not a pair
        const qsizetype value = skipBlanks(sign + 1);
        // "key= token: t": an empty value, then another secret's pair, whose value must not
        // go unmasked for having been taken as this one's.
        if (value > sign + 1 && startsSecretPair(value)) {
            replace(sign + 1, sign + 1, kPlainMask);
            return value;
        }
        qsizetype valueEnd = 0;
        if (const std::optional<qsizetype> quoted = quotedValueEnd(value); quoted) {
            valueEnd = *quoted;
        } else if (c == u'=') {
            valueEnd = untilSpaceOrAny(value, u"&#\"'");
        } else {
            valueEnd = untilAny(value, u",}\"\r\n");
        }
        replace(value, valueEnd, kPlainMask);
        return valueEnd;
    }

    // The inside of a JSON string value: a URL, a log line or a JSON text of its own.
    void maskInside(qsizetype from, qsizetype to) {
        if (_nested || to <= from) return;
        const std::optional<QString> masked = Scanner(_text.mid(from, to - from), true).run();
        if (masked) replace(from, to, *masked);
    }

    QStringView _text;
    bool _nested;
    QString _out;
    qsizetype _copied = 0;
    bool _changed = false;
};

// Masks every secret value of `root` without recursion; true when something changed.
template <class Json>
bool maskJsonValue(Json& root) {
    bool changed = false;
    std::vector<Json*> pending{&root};
    while (!pending.empty()) {
        Json* value = pending.back();
        pending.pop_back();
        if (value->is_object()) {
            for (auto it = value->begin(); it != value->end(); ++it) {
                if (masking::isSecretName(QString::fromStdString(it.key()))) {
                    *it = masking::kMask;
                    changed = true;
                } else {
                    pending.push_back(&*it);
                }
            }
        } else if (value->is_array()) {
            for (auto& element : *value) pending.push_back(&element);
        } else if (value->is_string()) {
            // A string may itself carry a JSON body or a URL with a query.
            const QString text =
                QString::fromStdString(value->template get_ref<const std::string&>());
            const QString masked = maskText(text);
            if (masked != text) {
                *value = masked.toStdString();
                changed = true;
            }
        }
    }
    return changed;
}

QString maskText(const QString& text) {
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.startsWith(u'{') || trimmed.startsWith(u'[')) {
        const QByteArray utf8 = text.toUtf8();
        Result<nlohmann::ordered_json> json = bounded_json::parse(utf8);
        if (json) {
            if (!maskJsonValue(*json)) return text;  // keep the caller's own layout
            return QString::fromStdString(
                json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }
    return Scanner(text, false).run().value_or(text);
}

using Place = std::vector<std::string>;

struct ExchangeRule {
    QLatin1StringView path;
    QList<QLatin1StringView> query;
    std::vector<Place> request;
    std::vector<Place> reply;
};

// Where the storage binding code travels: asked for by account, registered, looked up,
// bound to the node (as `hash`), named by the feedback list and report, and handed back
// with the node's account on every income pull.
const std::vector<ExchangeRule>& exchangeRules() {
    static const std::vector<ExchangeRule> rules{
        {QLatin1StringView("/api/v1/user/code"), {}, {}, {{"data", "code"}}},
        {QLatin1StringView("/api/v1/storage/register_with_test4"), {}, {}, {{"data", "code"}}},
        {QLatin1StringView("/api/v2/device/query_code"),
         {QLatin1StringView("code")},
         {},
         {{"data", "code"}}},
        {QLatin1StringView("/api/v2/device/binding"), {}, {{"hash"}}, {}},
        {QLatin1StringView("/api/v1/user/bugs/list"),
         {QLatin1StringView("code")},
         {},
         {{"data", "list", "*", "code"}}},
        {QLatin1StringView("/api/v1/user/bugs/report"), {}, {{"code"}}, {}},
        {QLatin1StringView("/api/v2/device"), {}, {}, {{"data", "account", "code"}}},
    };
    return rules;
}

const ExchangeRule* ruleOf(QStringView apiPath) {
    for (const ExchangeRule& rule : exchangeRules())
        if (apiPath.endsWith(rule.path)) return &rule;
    return nullptr;
}

// Masks what lies at `place` from `at` on; the chain is short, so the walk is too.
void maskPlace(nlohmann::ordered_json& value, const Place& place, std::size_t at) {
    if (at == place.size()) {
        value = masking::kMask;
        return;
    }
    if (place[at] == "*") {
        if (value.is_array())
            for (auto& element : value) maskPlace(element, place, at + 1);
        return;
    }
    if (!value.is_object()) return;
    const auto found = value.find(place[at]);
    if (found != value.end()) maskPlace(*found, place, at + 1);
}

}  // namespace

void masking::maskExchange(QStringView apiPath, ExchangeSide side, nlohmann::ordered_json& value) {
    const ExchangeRule* rule = ruleOf(apiPath);
    if (!rule) return;
    for (const Place& place : side == ExchangeSide::request ? rule->request : rule->reply)
        maskPlace(value, place, 0);
}

bool masking::hasExchangeRule(QStringView apiPath, ExchangeSide side) {
    const ExchangeRule* rule = ruleOf(apiPath);
    return rule && !(side == ExchangeSide::request ? rule->request : rule->reply).empty();
}

QString masking::maskExchangeQuery(const QString& uri) {
    const qsizetype question = uri.indexOf(u'?');
    if (question < 0) return uri;
    const ExchangeRule* rule = ruleOf(QUrl(uri.left(question), QUrl::TolerantMode).path());
    if (!rule || rule->query.isEmpty()) return uri;
    qsizetype end = uri.indexOf(u'#', question);
    if (end < 0) end = uri.size();
    QStringList items = uri.mid(question + 1, end - question - 1).split(u'&');
    for (QString& item : items) {
        const qsizetype equals = item.indexOf(u'=');
        const QStringView name = QStringView(item).left(equals < 0 ? item.size() : equals);
        if (equals >= 0 && rule->query.contains(name))
            item = item.left(equals + 1) + QLatin1StringView(kMask);
    }
    return uri.left(question + 1) + items.join(u'&') + uri.mid(end);
}

bool masking::isSecretName(QStringView name) {
    static const QLatin1String exact[] = {QLatin1String("verify_code"), QLatin1String("key"),
                                          QLatin1String("token"), QLatin1String("signature")};
    for (const QLatin1String& secret : exact) {
        if (name.compare(secret, Qt::CaseInsensitive) == 0) return true;
    }
    return name.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

void masking::maskJson(nlohmann::json& value) { maskJsonValue(value); }

void masking::maskJson(nlohmann::ordered_json& value) { maskJsonValue(value); }

QString masking::maskSecrets(const QString& text) {
    // Fails closed: a text that cannot be masked (memory ran out) is not written in clear.
    try {
        return maskText(text);
    } catch (...) {
        return QString::fromLatin1(kMask);
    }
}
