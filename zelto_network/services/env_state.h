#pragma once

#include "models/step_records.h"
#include "utils/observable.h"

#include <QList>
#include <QObject>

#include <memory>

// The one step list of a check run. Every check of the run writes into the same list
// object, so the plugins share it by pointer; the dialog reads it through `EnvState`. Each
// run has a list of its own: what a check of an older run writes stays in the older list.
using SharedSteps = std::shared_ptr<QList<Steps>>;

// The step list as the dialog sees it. A step record holds actions and cannot be compared,
// so every write notifies, unlike `Observable`.
class StepsObservable : public ObservableBase {
    Q_OBJECT
public:
    using ObservableBase::ObservableBase;

    const QList<Steps>& value() const { return _value; }
    const QList<Steps>& operator()() const { return _value; }
    void set(QList<Steps> value) {
        _value = std::move(value);
        emit changed();
    }

private:
    QList<Steps> _value;
};

// The environment-check dialog's state. One instance lives in the registry, found by type;
// the step plugins and the PCDN service write it, the dialog's controller owns its closing
// rules and binds its views to it. Nothing is written when it is not registered.
class EnvState : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EnvState)
public:
    using QObject::QObject;

    // The user closed the dialog; the success countdown must not close it again.
    bool closedByUser = false;
    // The steps shown: a copy of the run's shared list taken at each write.
    StepsObservable steps;
    // Index of the active step: a passed step's index plus 1, a failed one's index.
    Observable<int> currentStep{0};
    // Seconds shown in the closing line after success.
    Observable<int> countdown{3};
    // The last start succeeded; shows the closing line.
    Observable<bool> done{false};

    // The run whose list the dialog shows: a check run begins with its own list, and only
    // that list's writes reach `steps`, `currentStep` and the PCDN status. A check closed
    // shows no run until the next begins.
    void showRun(const SharedSteps& list) { _shownRun = list; }
    void endRun() { _shownRun.reset(); }
    bool shows(const SharedSteps& list) const { return list && list == _shownRun.lock(); }

private:
    std::weak_ptr<QList<Steps>> _shownRun;
};
