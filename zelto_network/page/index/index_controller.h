#pragma once

#include "utils/observable.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

class GlobalService;

// The window shell's selected page: 0 home, 1 task, 2 binding, 3 settings; any other
// value shows only the build kind.
struct IndexPageState {
    static constexpr int kHome = 0;
    static constexpr int kTask = 1;
    static constexpr int kBind = 2;
    static constexpr int kSetting = 3;

    Observable<int> index{kHome};
};

// The window shell's controller. Its start runs once per process: the main loop, the
// operating-area check and the after-start chores. Lives on the UI thread; registered
// by type when the shell is first built.
class IndexController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IndexController)
public:
    static constexpr int kAreaCheckTries = 5;

    explicit IndexController(GlobalService& global, QObject* parent = nullptr);

    IndexPageState& state() { return _state; }

    // Starts the main loop, the area check and the chores, without waiting for any.
    void onInit();
    void onChangeIndex(int index);

    // The operating-area check: PCDN status 3 when the area is open, 2 when it is closed
    // or the last try failed; unchanged without a reply or when a newer check began.
    QCoro::Task<> checkOperatingArea();
    // The after-start chores, logged once as one record when the last waited one ended.
    QCoro::Task<> runAfterStartChores();

    // Stores what the proxy probe found: the local IP only when none is stored yet, the
    // proxy IP always; an empty or "unknown" value is never stored.
    static void storeProbedAddresses(const QVariantMap& probe);

    // Starts a chore that the chores do not wait for. A failure before its first wait is
    // noted in `notes` as `errorPrefix` and the error; a later one is reported by the
    // chore's own component.
    static QCoro::Task<> startChore(QString& notes, QString errorPrefix, QCoro::Task<> chore,
                                    QString what);

private:
    void log(const QString& text) const;

    GlobalService& _global;
    IndexPageState _state;
};
