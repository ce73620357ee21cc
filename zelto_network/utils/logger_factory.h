#pragma once

#include "utils/logger.h"

#include <QString>

// The node client's logger names: `t3` for every component, `t4` for the HTTP layer.
enum class LoggerName {
    t3,
    t4,
};

// "t3", "t4": the name records carry.
QString loggerNameKey(LoggerName name);
// "LoggerName.t3", "LoggerName.t4".
QString loggerNameText(LoggerName name);

// One shared logger per name for the life of the process. Components keep the
// reference in a static of their own:
//   static const Logger& log = LoggerFactory::createLogger(LoggerName::t3);
class LoggerFactory {
public:
    static const Logger& createLogger(LoggerName name);
};
