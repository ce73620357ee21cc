/*
 * Builds readable texts of the step and job records. StepsWarp prints its steps through
 * Steps::toString, and the optional texts and the action go through small helpers so that an unset
 * one shows as null. Texts are put in as they are, without quotes or escaping.
 */
#include "models/step_records.h"

#include "utils/string_extension.h"

#include <QStringList>

namespace {

// An unset value and the text "null" print alike.
QString optionalText(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

// An action has no text of its own; show whether there is one, as a closure would print.
QString actionText(const std::function<void()>& action) {
    return action ? QStringLiteral("Closure: () => void") : QStringLiteral("null");
}

}  // namespace

// onRetry is not printed, so two steps that differ just in it give the same text.
QString Steps::toString() const {
    return QStringLiteral("Steps{isActive: ") + boolText(isActive) + QStringLiteral(", status: ") +
           boolText(status) + QStringLiteral(", subtitle: ") + subtitle +
           QStringLiteral(", des: ") + optionalText(des) + QStringLiteral(", txt: ") +
           optionalText(txt) + QStringLiteral(", onTap: ") + actionText(onTap) +
           QStringLiteral(", title: ") + title + QStringLiteral("}");
}

QString StepsWarp::toString() const {
    QStringList items;
    for (const Steps& step : list) items << step.toString();
    return QStringLiteral("StepsWarp{stepCurrent: ") + QString::number(stepCurrent) +
           QStringLiteral(", list: [") + items.join(QStringLiteral(", ")) +
           QStringLiteral("], status: ") + boolText(status) + QStringLiteral("}");
}

QString StatusResult::toString() const {
    return QStringLiteral("StatusResult{state: ") + boolText(state) + QStringLiteral(", name: ") +
           optionalText(name) + QStringLiteral(", message: ") + message + QStringLiteral("}");
}
