#pragma once

#include "common/task_owner.h"
#include "utils/log_record_model.h"
#include "utils/observable.h"

#include <QDate>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QWidget;

// The observable values of the logs tab.
class LogsState : public QObject {
    Q_OBJECT
public:
    explicit LogsState(QObject* parent = nullptr);

    Observable<int> selectedIndex{0};  // into logTypes
    Observable<QString> selectedType;  // the kind tab tapped last
    Observable<QString> selectedDate;  // the chosen day, "yyyy-MM-dd"
    const QString today;               // the day the state was made, "yyyy-MM-dd"
    Observable<QStringList> logTypes;  // the kind tabs
    LogRecordModel logEntries;         // the records shown
    Observable<bool> isLoading{true};
};

// The logic of the logs tab: which day file of which kind is shown, the day picker,
// the logs folder and the upload of a day's files. Registered on the tab's first
// visit and kept for the run, so the chosen kind and day survive tab changes.
class LogsController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogsController)
public:
    static constexpr const char* kDateFormat = "yyyy-MM-dd";

    explicit LogsController(QObject* parent = nullptr);

    // The registered controller; registers one on first use.
    static LogsController& find();

    LogsState& state() { return _state; }
    bool isChineseLocale() const;

    // The tab came into view: the kinds again and today's file of the selected kind.
    void onVisibilityChanged(bool visible);
    QCoro::Task<> initLogFolder();
    // The tab shown again as it was (the window back from the tray): the chosen day's
    // file of the selected kind, read afresh.
    void onShownAgain();
    // A kind tab was tapped: that kind's file of the chosen day.
    void onChangeSelect(int index, const QString& name);
    // Shows the selected kind's file of `date`. A later read replaces an earlier one
    // still running.
    QCoro::Task<> onReadLogFolder(QDate date);
    // The day picker: a day of the last seven is read; cancelling only sets the date
    // box back to today.
    QCoro::Task<> onSelectTime(QWidget* context);
    void onOpenLogDirectory();
    // Zips every file of the chosen day and uploads the archive, which the upload
    // deletes whatever its outcome.
    QCoro::Task<> onSendLogs(QWidget* context);

private:
    LogsState _state;
    quint64 _reads = 0;
    // Owns the reads' and the picker's waits; declared last, so it ends first.
    async::TaskOwner _owner;
};
