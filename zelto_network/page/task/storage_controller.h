#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

class GlobalService;
class QWidget;

// The storage card's controller: starts and stops the storage node through the storage
// service and opens the card's links. Registered lazily by the card and kept for the run;
// it keeps no state of its own.
class StorageController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageController)
public:
    explicit StorageController(GlobalService& global, QObject* parent = nullptr);

    // Registers the controller lazily (an instance already registered is kept) and gives it.
    static StorageController& findOrRegister();

    GlobalService& globalService;

    // Starts the storage node under an overlay that stays until the service's flow, its
    // result dialog included, has ended.
    QCoro::Task<> onStartProgressButton(QWidget* context);
    // Starts the stop without waiting; the service shows its own overlay and result.
    void onStopProgressButton(QWidget* context);
    // Opens the storage node's revenue page, or warns when the node has no id yet.
    QCoro::Task<> onOpenNodeRevenue(QWidget* context);
    // The storage network's information page in the UI language.
    void onViewOpen();
    // Asks the window shell for the settings page with its storage tab.
    void onSaveSetting();

    static constexpr int kSettingsTab = 0;

signals:
    // The shell shows the settings page (page 3) with `tab` selected.
    void settingsRequested(int tab);
};
