#pragma once

#include "common/task_owner.h"
#include "services/global_service.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// The PCDN card's controller: the operating-area check (when it is made, after every stop
// and on a retest), the start through the environment-check dialog, the stop through the
// PCDN service, the card's toasts and links. Registered lazily by the card and kept for
// the run; all it shows comes from the run state.
class PCDNController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PCDNController)
public:
    static constexpr int kSettingsTab = 1;
    static constexpr int kAreaCheckTries = 3;
    // Where a user asks for PCDN in a region that is still closed.
    static inline const QString kRegionRequestUrl =
        QStringLiteral("https://forms.zelto.network/pcdn-region-request");

    explicit PCDNController(GlobalService& global, QObject* parent = nullptr);

    // Registers the controller lazily (an instance already registered is kept) and gives
    // it; a new one starts its area check.
    static PCDNController& findOrRegister();

    GlobalService& globalService;

    // The status the card shows: 6 while the agent runs and is online, 8 while it runs
    // offline, else the PCDN status.
    static int shownStatus(bool agentRunning, bool agentOnline, PcdnStatus status);
    int shownStatus() const;

    // Starts the area check without waiting.
    void onInit();
    // The area check (3 tries): no reply gives status 2 at once; a reply gives 3 (open) or
    // 2 three seconds later; a failure of the last try leaves the status as it is, and so
    // does any answer once a newer check has begun.
    QCoro::Task<> onCheck();
    // Status 1, then a new check without waiting.
    void onRetestCheck();
    // Starts the PCDN side through the environment-check dialog: the proxy probe first
    // (unless the user chose not to be warned again; a proxy the user turns off first ends
    // the start), then the work folder, the check and the dialog. Completes when that dialog is
    // gone, or when the start ended before it.
    QCoro::Task<> onRunImmediately(QWidget* context);
    // Stops the PCDN side, then checks the area again without waiting.
    QCoro::Task<> onStop(QWidget* context);
    // A 3-second warning toast titled "gentleReminder" with the text of `key`.
    void onToastButton(QWidget* context, const QString& key);
    // Opens the agent node's page, or warns when the agent has no id yet.
    QCoro::Task<> onOpenNodeRevenue(QWidget* context);
    // The network's information page in the UI language.
    void onViewOpen();
    // The participation guide in the UI language.
    void onViewOpenRegions();
    // The web form to ask for the region.
    void onOpenRegionRequest();
    // Asks the window shell for the settings page with its PCDN tab.
    void onSaveSetting();

signals:
    // The shell shows the settings page (page 3) with `tab` selected.
    void settingsRequested(int tab);

private:
    bool isChinese() const;

    // Owns every wait of the card's flows; declared last, so it ends first.
    async::TaskOwner _owner;
};
