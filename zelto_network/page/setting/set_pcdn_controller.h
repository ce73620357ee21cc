#pragma once

#include "common/task_owner.h"
#include "common/view_guard.h"
#include "page/setting/set_pcdn_rules.h"
#include "utils/observable.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

class GlobalService;

// What the PCDN settings page shows. The VM name and the smallest disk are kept between
// visits.
class SetPcdnState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Observable<QString> memoryText;
    Observable<QString> cpuText;
    Observable<QString> diskText;
    Observable<QString> bandwidthText;
    Observable<int> hoverCard{0};  // 0 none, 1 disk, 2 CPU, 3 memory, 4 bandwidth
    QString vmName;
    Observable<bool> isLoading{false};  // while the page reads its values
    // The host's limits: `available` under `disk`, `total_gb` under `memory`, `cores`
    // under `cpu`, whole numbers.
    Observable<QVariantMap> systemInfo;
    int minDiskGb = set_pcdn::kDefaultMinDiskGb;

    Observable<QString>& textOf(set_pcdn::SaveTag tag);
};

// The logic of the PCDN settings page: reads the host's limits, the node VM and its
// sizes each time the page shows, and saves one value at a time (the CPU count, memory
// and disk through the VM manager's client, the bandwidth through VirtualBox's bandwidth
// group), never while the agent runs.
class SetPcdnController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SetPcdnController)
public:
    explicit SetPcdnController(QObject* parent = nullptr);

    // The registered controller; registered on first use and kept for the run.
    static SetPcdnController& find();

    SetPcdnState& state() { return _state; }

    // A reading starts when the page shows while none runs.
    void onVisibilityChanged(bool visible);
    QCoro::Task<> runScript();
    // Checks and applies the value of one card; `context` is the view of the toasts,
    // the dialog and the overlay.
    QCoro::Task<> onSave(QWidget* context, set_pcdn::SaveTag tag);
    // The texts of a VM whose sizes could not be read.
    void setDefaultValue();

signals:
    // A reading or a save ran to its end (for views and tests that follow them).
    void readingEnded();
    void saveEnded();

private:
    QCoro::Task<> save(QWidget* context, set_pcdn::SaveTag tag);
    QCoro::Task<bool> startAction(QWidget* context);
    QCoro::Task<> saveBandwidth(QWidget* context, QString limit, QStringList* buffer);
    QCoro::Task<> saveVmSize(QWidget* context, set_pcdn::SaveTag tag, QStringList* buffer);
    QCoro::Task<> setVmConfig(QWidget* context, QString key, QStringList* buffer, QString titleKey,
                              QString value);
    QCoro::Task<> readHostLimits(QStringList* buffer);
    // Whether a VM name is known afterwards.
    QCoro::Task<bool> readVmName(QStringList* buffer);
    QCoro::Task<> readVmSizes(QStringList* buffer);
    // A save's ending shows only on its own tab; once the tab has gone it is dropped.
    void errorToast(async::ViewGuard<QWidget>& view, const QString& text) const;
    void onToastMsg(async::ViewGuard<QWidget>& view, const QString& titleKey) const;
    void log(const QString& text, bool warning = false) const;
    bool agentRuns() const;

    SetPcdnState _state;
    GlobalService* _global;
    // Owns every wait of the reading and the saves; declared last, so it ends first. A
    // step of its own (the buffer it writes lives in its caller) returns at once when the
    // owner ends, and its caller asks `ended()` before it goes on.
    async::TaskOwner _owner;
};
