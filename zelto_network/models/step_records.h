#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One environment-check step: filled by the step plugins, shown by the check dialog.
struct Steps {
    explicit Steps(QString title) : title(std::move(title)) {}

    bool isActive = false;
    bool status = false;
    QString subtitle;
    std::optional<QString> des;
    std::optional<QString> txt;
    std::function<void()> onTap;
    std::function<void()> onRetry;
    QString title;

    QString toString() const;
};

// The result of one step of the environment check.
struct StepsWarp {
    int stepCurrent = 0;
    QList<Steps> list;
    bool status = false;

    QString toString() const;
};

// The result of one process job; jobs never raise, every outcome is one of these.
struct StatusResult {
    bool state = false;
    std::optional<QString> name;
    QString message;

    static StatusResult ok(QString message, std::optional<QString> name = std::nullopt) {
        return {true, std::move(name), std::move(message)};
    }
    static StatusResult failed(QString message, std::optional<QString> name = std::nullopt) {
        return {false, std::move(name), std::move(message)};
    }

    QString toString() const;
};
