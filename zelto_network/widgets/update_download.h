#pragma once

#include "common/task_owner.h"
#include "network/cancel_token.h"
#include "utils/observable.h"
#include "widgets/update_facts.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The full update's download and install, as the update panel runs them: the installer
// comes first from the storage node library by content id (its progress polled every 3 s
// on the clock), then over HTTPS as the fall-back; both write the one installer path, in
// a folder secured first so that only administrators can change it.
// The installer starts only when it passes the platform's program check, through the
// shell (the consent prompt), with no argument; the process then ends 2 s after the start
// without the exit sequence. A start that fails is shown once in a dialog and the download
// stays for another try: it is not fetched again.
// Once `abandon` has run (the user closed the panel), no download that still ends
// changes anything.
class UpdateDownload : public QObject {
    Q_OBJECT
public:
    enum class State { idle = 0, downloading = 1, downloaded = 2, failed = -1 };
    static constexpr std::chrono::seconds kPollInterval{3};
    static constexpr std::chrono::seconds kExitDelay{2};

    // `dialogContext` is the view whose window shows the failure dialog.
    UpdateDownload(UpdateFacts facts, QWidget* dialogContext, QObject* parent = nullptr);
    ~UpdateDownload() override;

    Observable<State> downloadState{State::idle};
    Observable<double> progress{0.0};
    Observable<QString> progressText;
    // The failure is a downloaded installer that did not pass the program check.
    Observable<bool> installerRefused{false};

    // The installer path of the latest version; empty when its name is no plain file name.
    QString downloadFilePath() const;

    // The progress of `done` of `total` bytes: no done counts as 0, no or a non-positive
    // total as 1, the ratio clamped to 0..1; its text in percent with one decimal.
    void updateProgress(std::optional<qint64> done, std::optional<qint64> total);

    // Secures the installer's folder, deletes an earlier file, then the library download
    // and, when it fails, the HTTPS one; a folder not secured or both failing shows the
    // failure dialog. One download of the installer runs at a time: while another panel's
    // runs (the About tab's, when the tray's update check opens a panel), this one follows
    // its progress and outcome instead of deleting and fetching the file a second time.
    QCoro::Task<> onUpdate();
    // Starts the downloaded installer when it passes the check; a missing file downloads
    // again, a refused one is deleted and shown as the failure, one that does not start
    // stays downloaded.
    QCoro::Task<> installApp();
    // The user closed the panel while downloading: both downloads are cancelled (the
    // HTTPS one deletes its partial file) and the state returns to idle.
    void abandon();
    // The user closed the panel: every wait ends now, not when the panel is deleted, so that
    // a check that ends meanwhile starts no installer. An installer that started already
    // still ends the client.
    void endWithPanel() { _owner.end(); }

private:
    // Shows the progress and the outcome of `running`, the download of the same file.
    void follow(UpdateDownload& running);
    void stopFollowing();
    QCoro::Task<> download();
    QCoro::Task<bool> startDaemonDownload();
    QCoro::Task<bool> startFileDownload();
    // Stops the polling and cancels the library's download, which deletes its file.
    QCoro::Task<> cancelDownload(QString path);
    void checkExistingFile();
    void showFailureDialog();
    std::optional<AppUpdateData> data() const;

    UpdateFacts _facts;
    QPointer<QWidget> _dialogContext;
    CancelToken* _cancelToken;
    bool _polling = false;
    bool _abandoned = false;
    QPointer<UpdateDownload> _followed;  // the download of the file this one shows
    // Every wait of the download and the install's check goes through it: going first, it
    // ends them with this object, and none resumes into it.
    async::TaskOwner _owner;
};
