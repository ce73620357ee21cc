#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class ClockTimer;

// Named periodic tasks on the clock seam: started, replaced and cancelled by name.
class SchedulerService : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SchedulerService)
public:
    explicit SchedulerService(QObject* parent = nullptr);
    ~SchedulerService() override;

    // Cancels the task of that name if there is one, then runs `callback` every `period`
    // (the first run one period from now) for as long as the name stays filed.
    void schedulePeriodicTask(const QString& name, std::chrono::milliseconds period,
                              std::function<void()> callback);
    // Cancels the task filed under the name; no effect for an unknown name.
    void cancelTask(const QString& name);

private:
    void retire(std::unique_ptr<ClockTimer> timer);

    QHash<QString, ClockTimer*> _tasks;  // owned; released through `retire`
};
