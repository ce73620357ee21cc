#include "utils/log_entry.h"

QString LogEntry::timestampText(const QDateTime& time) {
    // QDateTime keeps milliseconds only, so the microsecond digits are always zero and
    // the text always has the 23-character form.
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

nlohmann::ordered_json LogEntry::toJson() const {
    const qsizetype dot = level.lastIndexOf(QLatin1Char('.'));
    const QString levelName = dot < 0 ? level : level.mid(dot + 1);
    nlohmann::ordered_json json;
    json["level"] = levelName.toStdString();
    json["ts"] = ts.toStdString();
    json["msg"] = msg.toStdString();
    json["logger"] = logger.toStdString();
    return json;
}

std::string LogEntry::toJsonLine() const {
    // Invalid UTF-16 (a lone surrogate) must not make the whole record unwritable.
    return toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<LogEntry> LogEntry::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto text = [&value](const char* key) -> std::optional<QString> {
        auto it = value.find(key);
        if (it == value.end() || !it->is_string()) return std::nullopt;
        return QString::fromStdString(it->get_ref<const std::string&>());
    };
    auto level = text("level");
    auto ts = text("ts");
    auto msg = text("msg");
    auto logger = text("logger");
    if (!level || !ts || !msg || !logger) return std::nullopt;
    return LogEntry{*level, *ts, *msg, *logger};
}

QString LogEntry::toString() const {
    return QStringLiteral("LogEntry{level: %1, ts: %2, msg: %3, logger: %4}")
        .arg(level, ts, msg, logger);
}
