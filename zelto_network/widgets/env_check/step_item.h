#pragma once

#include "models/step_records.h"

#include <QWidget>

// One step's row of the environment-check dialog. `showsError`: the step is the current
// one, it failed and the check stopped on it, so its error box with the actions shows.
class StepItem : public QWidget {
    Q_OBJECT
public:
    enum class State { pending, passed, failed };
    static State stateOf(const Steps& step);
    static QString iconOf(State state);
    static QColor lineColorOf(State state);

    StepItem(const Steps& step, bool isLast, bool showsError, bool showsProgress,
             QWidget* parent = nullptr);

signals:
    void helpRequested();
};
