#pragma once

#include "utils/logger_factory.h"

#include <QString>

#include <utility>

// The notes of one multi-step operation, logged once, as one line on the component
// logger, when the operation ends.
class LogBuffer {
public:
    explicit LogBuffer(QString prefix) : _prefix(std::move(prefix)) {}
    ~LogBuffer() { LoggerFactory::createLogger(LoggerName::t3).info(_prefix + _text); }
    LogBuffer(const LogBuffer&) = delete;
    LogBuffer& operator=(const LogBuffer&) = delete;

    // Notes are parted by "; " unless the one before ends in its own ";", so that the
    // line reads as notes and not as one run-on text ("…bat; exitCode:0…").
    void add(const QString& note) {
        if (!_text.isEmpty() && !_text.endsWith(QLatin1Char(';'))) _text += QStringLiteral("; ");
        _text += note;
    }

private:
    QString _prefix;
    QString _text;
};
