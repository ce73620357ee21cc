#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// One line of a day file; the agent-log reader also hands its blocks back in this form.
struct LogEntry {
    QString level;
    QString ts;
    QString msg;
    QString logger;

    // "yyyy-MM-dd HH:mm:ss.zzz", plus three microsecond digits when those are not zero.
    // Sorts in time order as text.
    static QString timestampText(const QDateTime& time);

    // {"level","ts","msg","logger"} in that order; "level" keeps only the part after
    // its last ".".
    nlohmann::ordered_json toJson() const;
    // The compact one-line form written to a day file (no line feed).
    std::string toJsonLine() const;
    // Null unless all four keys are present and hold strings.
    static std::optional<LogEntry> fromJson(const nlohmann::json& value);

    // "LogEntry{level: …, ts: …, msg: …, logger: …}"
    QString toString() const;

    bool operator==(const LogEntry&) const = default;
};
