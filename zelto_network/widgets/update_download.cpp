#include "widgets/update_download.h"

#include "channelService/native_app.h"
#include "command/shell_launch.h"
#include "common/clock.h"
#include "common/view_guard.h"
#include "l10n/translation.h"
#include "platform/downloaded_programs.h"
#include "services/daemon_service.h"
#include "services/downloads.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_logger.h"
#include "utils/string_extension.h"
#include "widgets/app_helper.h"
#include "widgets/message_dialog.h"
#include "widgets/native_window.h"
#include "widgets/update_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

void log(const QString& text) { FileLogger::log(QStringLiteral("UpdateApp\uFF1A") + text); }

// The library keeps nothing between calls, so each job asks a bridge of its own: a job
// that outlives the panel then holds nothing of it.
QCoro::Task<> cancelLibraryDownload(QString path) {
    DaemonService daemon;
    auto cancelling = daemon.downloadCancel(std::move(path));
    const Result<> cancelled = co_await std::move(cancelling);
    if (!cancelled)
        printToConsole(QStringLiteral("cancelDownload error: ") + cancelled.error().message);
}

QCoro::Task<Result<QString>> startLibraryDownload(QString name, QString cid) {
    DaemonService daemon;
    auto starting = daemon.downloadFile(std::move(name), std::move(cid));
    co_return co_await std::move(starting);
}

QCoro::Task<Result<DaemonService::Json>> libraryProgress(QString path) {
    DaemonService daemon;
    auto asking = daemon.downloadProgress(std::move(path));
    co_return co_await std::move(asking);
}

// The progress record of a library reply: its `data` text decoded as a JSON object.
Result<DaemonService::Json> progressRecord(const DaemonService::Json& reply) {
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_string()) return fail("the reply carries no progress");
    DaemonService::Json record =
        DaemonService::Json::parse(data->get<std::string>(), nullptr, false);
    if (!record.is_object()) return fail("the progress is no JSON object");
    return record;
}

std::optional<qint64> byteCount(const DaemonService::Json& record, const char* key) {
    const auto value = record.find(key);
    if (value == record.end() || !value->is_number()) return std::nullopt;
    return value->get<qint64>();
}

// Secures the installer's folder: only administrators may change it and what it holds.
QCoro::Task<Result<>> secureInstallerFolder() {
    auto securing = DownloadedPrograms::secureFolder(update_paths::installerStartFolder());
    const Result<> secured = co_await std::move(securing);
    if (!secured) {
        co_return fail(QStringLiteral("the installer's folder is not secured: ") +
                       secured.error().message);
    }
    co_return Result<>{};
}

// The installer's folder secured again and the installer admitted, held from its check until
// its start has returned.
QCoro::Task<Result<DownloadedPrograms::Hold>> admitInstaller(QString path) {
    auto securing = secureInstallerFolder();
    const Result<> secured = co_await std::move(securing);
    if (!secured) co_return secured.error();
    auto admitting = DownloadedPrograms::admit(DownloadedPrograms::Kind::installer, path,
                                               update_paths::installerStartFolder());
    co_return co_await std::move(admitting);
}

// The download that runs for each installer path, across the panels: the file is deleted
// and written by one of them at a time.
QHash<QString, QPointer<UpdateDownload>>& runningDownloads() {
    static QHash<QString, QPointer<UpdateDownload>> running;
    return running;
}

void showStartFailure(QWidget* context, const QString& fileName) {
    async::fireAndForget(
        MessageDialog::warning(
            context, QStringLiteral("confirm"),
            l10n::text(QStringLiteral("update_app_installer_not_started")).arg(fileName),
            QStringLiteral("msg_dialog_error")),
        QStringLiteral("installer start failure dialog"));
}

}  // namespace

UpdateDownload::UpdateDownload(UpdateFacts facts, QWidget* dialogContext, QObject* parent)
    : QObject(parent),
      _facts(std::move(facts)),
      _dialogContext(dialogContext),
      _cancelToken(new CancelToken(this)) {}

UpdateDownload::~UpdateDownload() {
    // The progress poll's pause ends here, while everything it may touch on its way out
    // is still here; it then returns without polling again.
    _owner.end();
    _polling = false;
    _cancelToken->cancel();
}

QString UpdateDownload::downloadFilePath() const {
    return update_paths::installerPath(_facts.latestVersion ? _facts.latestVersion->value()
                                                            : QString());
}

std::optional<AppUpdateData> UpdateDownload::data() const {
    return _facts.updateData ? _facts.updateData() : std::nullopt;
}

void UpdateDownload::updateProgress(std::optional<qint64> done, std::optional<qint64> total) {
    const double received = static_cast<double>(done.value_or(0));
    const double whole = total && *total > 0 ? static_cast<double>(*total) : 1.0;
    const double ratio = std::clamp(received / whole, 0.0, 1.0);
    progress = ratio;
    progressText = QString::number(ratio * 100.0, 'f', 1) + QLatin1Char('%');
}

void UpdateDownload::checkExistingFile() {
    const QString path = downloadFilePath();
    log(QStringLiteral("filePath: ") + path);
    if (path.isEmpty()) {
        log(QStringLiteral("file error: the version gives no plain file name"));
        return;
    }
    if (!QFileInfo::exists(path)) {
        log(QStringLiteral("file not file: ") + path);
        return;
    }
    if (QFile::remove(path)) {
        log(QStringLiteral("delete: ") + path);
    } else {
        log(QStringLiteral("file error: cannot delete ") + path);
    }
}

QCoro::Task<> UpdateDownload::onUpdate() {
    const QString path = downloadFilePath();
    QHash<QString, QPointer<UpdateDownload>>& running = runningDownloads();
    if (UpdateDownload* other = running.value(path); other && other != this) {
        follow(*other);
        co_return;
    }
    stopFollowing();
    running.insert(path, this);
    auto downloading = download();
    co_await std::move(downloading);
    // Over or ended with its panel: the file is free for the next download.
    if (const auto it = running.constFind(path); it != running.cend() && (!*it || *it == this))
        running.erase(it);
}

void UpdateDownload::follow(UpdateDownload& running) {
    log(QStringLiteral("download: already under way in another panel, followed"));
    stopFollowing();
    _followed = &running;
    const auto mirror = [this] {
        if (!_followed) return;
        installerRefused = _followed->installerRefused();
        progress = _followed->progress();
        progressText = _followed->progressText();
        downloadState = _followed->downloadState();
    };
    mirror();
    connect(&running.downloadState, &ObservableBase::changed, this, mirror);
    connect(&running.progressText, &ObservableBase::changed, this, mirror);
    connect(&running.installerRefused, &ObservableBase::changed, this, mirror);
    // A download whose panel went ends here too; this panel can start its own.
    connect(&running, &QObject::destroyed, this, [this] {
        if (downloadState() == State::downloading) downloadState = State::idle;
    });
}

void UpdateDownload::stopFollowing() {
    if (!_followed) return;
    disconnect(_followed, nullptr, this, nullptr);
    disconnect(&_followed->downloadState, nullptr, this, nullptr);
    disconnect(&_followed->progressText, nullptr, this, nullptr);
    disconnect(&_followed->installerRefused, nullptr, this, nullptr);
    _followed = nullptr;
}

QCoro::Task<> UpdateDownload::download() {
    installerRefused = false;
    downloadState = State::downloading;
    updateProgress(0, 1);
    // Both downloads write into the installer's folder: it is secured before anything in
    // it is deleted or written.
    auto securing = _owner.wait(secureInstallerFolder(), QStringLiteral("UpdateApp folder"));
    const std::optional<Result<>> secured = co_await std::move(securing);
    if (!secured || _abandoned) co_return;
    if (!*secured) {
        log(QStringLiteral("file error: ") + secured->error().message);
        downloadState = State::failed;
        progress = 0.0;
        showFailureDialog();
        co_return;
    }
    checkExistingFile();

    log(QStringLiteral("_onUpdate: start"));
    log(QStringLiteral("storage: start"));
    auto fromLibrary = _owner.wait(startDaemonDownload(), QStringLiteral("UpdateApp storage"));
    const std::optional<bool> stored = co_await std::move(fromLibrary);
    if (!stored || _abandoned) co_return;
    bool result = *stored;
    log(QStringLiteral("storage: result=") + boolText(result));
    if (!result) {
        log(QStringLiteral("aws: start"));
        auto overHttps = _owner.wait(startFileDownload(), QStringLiteral("UpdateApp aws"));
        const std::optional<bool> fetched = co_await std::move(overHttps);
        if (!fetched || _abandoned) co_return;
        result = *fetched;
        log(QStringLiteral("aws: result:") + boolText(result));
    }
    // This line's own prefix has an ASCII colon and a blank, unlike the others.
    FileLogger::log(QStringLiteral("UpdateApp: result: ") + boolText(result));
    if (result) co_return;
    downloadState = State::failed;
    progress = 0.0;
    showFailureDialog();
}

QCoro::Task<bool> UpdateDownload::startDaemonDownload() {
    const QString name = _facts.latestVersion ? _facts.latestVersion->value() : QString();
    if (downloadFilePath().isEmpty()) co_return false;
    const std::optional<AppUpdateData> update = data();
    auto starting = _owner.wait(startLibraryDownload(name, update ? update->cid : QString()),
                                QStringLiteral("UpdateApp storage start"));
    const std::optional<Result<QString>> started = co_await std::move(starting);
    if (!started || _abandoned) co_return false;
    if (!*started) {
        printToConsole(QStringLiteral("Daemon下载错误: ") + started->error().message);
        co_return false;
    }
    const QString path = **started;
    _polling = true;
    while (_polling) {
        auto pause = _owner.sleep(kPollInterval);
        if (!co_await std::move(pause) || !_polling) co_return false;
        auto asking = _owner.wait(libraryProgress(path), QStringLiteral("UpdateApp progress"));
        const std::optional<Result<DaemonService::Json>> reply = co_await std::move(asking);
        if (!reply || !_polling) co_return false;
        const Result<DaemonService::Json> record =
            *reply ? progressRecord(**reply) : Result<DaemonService::Json>(reply->error());
        if (!record) {
            printToConsole(QStringLiteral("Daemon下载错误: ") + record.error().message);
            // Awaited: the library removes its file when it cancels, and the HTTPS
            // fall-back writes the same path next.
            auto cancelling = cancelDownload(path);
            co_await std::move(cancelling);
            co_return false;
        }
        const std::string status = record->value("status", std::string());
        if (status == "downloading") {
            updateProgress(byteCount(*record, "done_size"), byteCount(*record, "total_size"));
        } else if (status == "successed") {
            _polling = false;
            downloadState = State::downloaded;
            co_return true;
        } else if (status == "failed") {
            auto cancelling = cancelDownload(path);
            co_await std::move(cancelling);
            co_return false;
        }
    }
    co_return false;
}

QCoro::Task<bool> UpdateDownload::startFileDownload() {
    const QString path = downloadFilePath();
    if (path.isEmpty()) co_return false;
    const std::optional<AppUpdateData> update = data();
    // The downloader reports progress through this callback, not through the flow: it holds
    // the download weakly.
    const QPointer<UpdateDownload> self(this);
    auto downloading = _owner.wait(FileDownloader::download(
                                       update ? update->downloadUrl : QString(),
                                       [self](qint64 received, qint64 total) {
                                           if (self && !self->_abandoned)
                                               self->updateProgress(received, total);
                                       },
                                       path, _cancelToken),
                                   QStringLiteral("UpdateApp file download"));
    const std::optional<bool> done = co_await std::move(downloading);
    if (!done || _abandoned) co_return false;
    if (*done) {
        downloadState = State::downloaded;
        co_return true;
    }
    async::fireAndForget(cancelDownload(path), QStringLiteral("cancelDownload"));
    downloadState = State::failed;
    progress = 0.0;
    co_return false;
}

QCoro::Task<> UpdateDownload::cancelDownload(QString path) {
    _polling = false;
    auto cancelling = cancelLibraryDownload(std::move(path));
    co_await std::move(cancelling);
}

void UpdateDownload::showFailureDialog() {
    const std::optional<AppUpdateData> update = data();
    const QString url = update ? update->url : QString();
    async::fireAndForget(
        MessageDialog::warning(_dialogContext, QStringLiteral("confirm"),
                               QStringLiteral("download_error"), QStringLiteral("msg_dialog_error"),
                               [url] { AppHelper::openUrl(url); }),
        QStringLiteral("update failure dialog"));
}

void UpdateDownload::abandon() {
    if (_abandoned) return;
    _abandoned = true;
    downloadState = State::idle;
    progress = 0.0;
    // Following another panel's download: that one goes on, its panel decides.
    if (_followed) {
        stopFollowing();
        return;
    }
    const QString path = downloadFilePath();
    if (!path.isEmpty())
        async::fireAndForget(cancelDownload(path), QStringLiteral("cancelDownload"));
    _cancelToken->cancel();
}

QCoro::Task<> UpdateDownload::installApp() {
    const QString path = downloadFilePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        auto again = onUpdate();
        co_await std::move(again);
        co_return;
    }
    // Started where it was downloaded, a folder only administrators can change (checked
    // again: whatever others could change there goes), held from its check until the start
    // has returned.
    auto admitting = _owner.wait(admitInstaller(path), QStringLiteral("UpdateApp installer check"));
    const std::optional<Result<DownloadedPrograms::Hold>> admitted = co_await std::move(admitting);
    if (!admitted) co_return;
    if (!*admitted) {
        log(QStringLiteral("installer refused: ") + admitted->error().message);
        QFile::remove(path);
        installerRefused = true;
        downloadState = State::failed;
        progress = 0.0;
        co_return;
    }
    // Through the shell, which raises the consent prompt the installer's manifest may ask
    // for, with the panel's window as its owner. The installer outlives the client: once it
    // has started the client ends, even when the panel closed meanwhile, so its start is
    // awaited beside the owner and only the failure belongs to the panel.
    async::ViewGuard<QWidget> view(_dialogContext, QStringLiteral("UpdateApp installer start"));
    ShellLaunch launch;
    launch.program = path;
    launch.workingDirectory = update_paths::installerStartFolder();
    launch.ownerWindow = nativeWindowOf(_dialogContext);
    launch.leaveAfter = kExitDelay;
    const qint64 startedMs = nowMs();
    auto starting = launchThroughShell(std::move(launch));
    const ShellLaunchOutcome outcome = co_await std::move(starting);
    if (!outcome.started) {
        // The download is sound: it stays for another try, and nothing is fetched again.
        printToConsole(QStringLiteral("安装异常: ") + outcome.error);
        log(QStringLiteral("installer not started: ") + outcome.error);
        if (QWidget* shown = view.land()) showStartFailure(shown, QFileInfo(path).fileName());
        co_return;
    }
    const qint64 left = std::chrono::milliseconds(kExitDelay).count() - (nowMs() - startedMs);
    if (left > 0) co_await sleepFor(std::chrono::milliseconds(left));
    NativeApp::endProcess(0);
}
