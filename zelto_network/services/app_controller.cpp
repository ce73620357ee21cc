#include "services/app_controller.h"

#include "common/clock.h"
#include "platform/package_info.h"
#include "services/api_service.h"
#include "services/app_update_dialogs.h"
#include "services/downloads.h"
#include "services/hot_update_admission.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/file_logger.h"
#include "utils/md5.h"
#include "utils/path_compare.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "utils/tree_walk.h"
#include "widgets/update_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <filesystem>

namespace {

AppUpdateDialogs* dialogs() { return Registry::instance().find<AppUpdateDialogs>(); }

QString midnightText(const QDate& day) {
    return QDateTime(day, QTime(0, 0)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Whether the stored day of the last full-update dialog is today (local time).
bool popupShownToday() {
    const QString stored = PreferencesHelper::value(Prefs::lastUpdatePopupDate);
    if (stored.isEmpty()) return false;
    QDateTime day = QDateTime::fromString(stored, Qt::ISODateWithMs);
    if (!day.isValid()) day = QDateTime::fromString(stored, Qt::ISODate);
    return day.isValid() && day.date() == Clock::instance().now().date();
}

// The one folder the server may name for a package: the install folder.
QString installFolder() { return QDir::cleanPath(FileHelper::getCurrentPath()); }

// Removes every entry of the package folder but `kept`, so that it holds the package only.
void clearPackageFolder(const QString& folder, const QString& kept) {
    const QDir dir(folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.absoluteFilePath() == QFileInfo(kept).absoluteFilePath()) continue;
        // A link goes as a link, never with what it points to.
        tree_walk::removeTree(entry.absoluteFilePath());
    }
}

// Whether the server's `path` (relative ones taken from `folder`) names `folder` itself.
bool namesFolder(const QString& path, const QString& folder) {
    const QString given = QDir::fromNativeSeparators(path);
    const QString absolute =
        QDir::isAbsolutePath(given) ? given : QDir(folder).absoluteFilePath(given);
    return path_compare::isSame(absolute, folder);
}

// A new, empty file of a unique name in `folder` for the download to fill.
Result<QString> newPartialFile(const QString& folder, const QString& fileName) {
    if (!QDir().mkpath(folder)) return fail(QStringLiteral("cannot make the folder ") + folder);
    QTemporaryFile file(QDir(folder).filePath(fileName + QStringLiteral(".XXXXXX.download")));
    file.setAutoRemove(false);
    if (!file.open())
        return fail(QStringLiteral("cannot make the download file: ") + file.errorString());
    return file.fileName();
}

// Removes the partial packages a download cut short by a quit left in `folder`: the
// names `newPartialFile` makes, and no other.
void removeLeftPartials(const QString& folder) {
    static const QRegularExpression partialName(QStringLiteral("^.+\\.[A-Za-z0-9]{6}\\.download$"));
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.download")}, QDir::Files)) {
        if (!partialName.match(name).hasMatch()) continue;
        const bool removed = QFile::remove(dir.filePath(name));
        printToConsole(QStringLiteral("hot: left partial download ") + name +
                       (removed ? QStringLiteral(" removed") : QStringLiteral(" not removed")));
    }
}

// Replaces `target` with `from` in one step (a rename within one folder).
Result<> moveIntoPlace(const QString& from, const QString& target) {
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), error);
    if (error) {
        return fail(QStringLiteral("cannot move the package into place at ") + target +
                    QStringLiteral(": ") + QString::fromStdString(error.message()));
    }
    return Result<>{};
}

}  // namespace

AppController::AppController(QObject* parent) : QObject(parent) {
    currentVersion.set(packageVersion());
}

AppController::~AppController() = default;

AppController* AppController::registered() {
    return dynamic_cast<AppController*>(Registry::instance().find<AppControllerPort>());
}

QCoro::Task<Result<>> AppController::onCheckVer(bool throttle) {
    const QDateTime now = Clock::instance().now();
    if (throttle) {
        if (_lastCheckTime &&
            _lastCheckTime->secsTo(now) < std::chrono::seconds(kThrottle).count()) {
            co_return Result<>{};
        }
        _lastCheckTime = now;
    }
    auto checking = checkVersion();
    const Result<bool> checked = co_await std::move(checking);
    if (!checked) co_return fail(checked.error().message);

    AppUpdateDialogs* screens = dialogs();
    if (!_canShowDialog || !screens || !screens->hasPage() || popupShownToday())
        co_return Result<>{};
    if (hasUpdate()) {
        async::fireAndForget(showUpdateDialog(), QStringLiteral("update dialog"));
        PreferencesHelper::setString(QString::fromLatin1(Prefs::lastUpdatePopupDate.key),
                                     midnightText(Clock::instance().now().date()));
    }
    if (_isHotUpdate) async::fireAndForget(checkHotForUpdate(), QStringLiteral("hot update"));
    co_return Result<>{};
}

QCoro::Task<Result<bool>> AppController::checkVersion() {
    auto fetching = _owner.wait(ApiService::checkVersion(), QStringLiteral("update check"));
    const std::optional<Result<std::optional<AppUpdateData>>> reply = co_await std::move(fetching);
    if (!reply) co_return fail(QStringLiteral("the update check ended with its controller"));
    if (!*reply) co_return fail(reply->error().message);
    if (!**reply) co_return false;
    _updateData = ***reply;
    remoteVersion.set(_updateData->version);
    const int comparison = compareVersions(currentVersion(), remoteVersion());
    printToConsole(QStringLiteral("本地版本: ") + currentVersion() +
                   QStringLiteral(", 远程版本: ") + remoteVersion() +
                   QStringLiteral(", 比较结果: ") + QString::number(comparison));
    hasUpdate.set(comparison < 0);
    _isHotUpdate = comparison == 0 && !_updateData->downloadUrl.isEmpty();
    co_return true;
}

QCoro::Task<> AppController::showUpdateDialog() {
    _canShowDialog = false;
    if (AppUpdateDialogs* screens = dialogs()) {
        auto showing = screens->showUpdateDialog(*this);
        co_await std::move(showing);
    }
    dialogClosed();
}

void AppController::dialogClosed() {
    _canShowDialog = true;
    _lastCheckTime = Clock::instance().now();
}

QCoro::Task<> AppController::checkHotForUpdate() {
    if (!_updateData || _hotUpdateRunning) co_return;
    _hotUpdateRunning = true;
    // No download runs now, so every partial package is a leftover.
    removeLeftPartials(update_paths::hotPackageFolder());
    auto offering = offerHotUpdate();
    co_await std::move(offering);
    _hotUpdateRunning = false;
}

QCoro::Task<> AppController::offerHotUpdate() {
    // A copy: a check during the download may replace the reply.
    const AppUpdateData update = *_updateData;
    const auto failed = [](const QString& why) {
        printToConsole(QStringLiteral("hot: error: ") + why);
        // Failures are values: where it was met stands in place of a trace.
        printToConsole(QStringLiteral("hot: stackTrace: AppController::offerHotUpdate"));
    };

    const QString deviceId = PreferencesHelper::value(Prefs::deviceId);
    printToConsole(QStringLiteral("hot: deviceId: ") + deviceId);
    // The package is offered only to the devices the reply lists, when it lists any.
    if (!update.devices.isEmpty() &&
        std::none_of(update.devices.cbegin(), update.devices.cend(),
                     [&](const QString& device) { return device.trimmed() == deviceId; })) {
        co_return;
    }

    if (!update_paths::isPackageFileName(update.fileName)) {
        failed(QStringLiteral("the package's file name is no package name: ") + update.fileName);
        co_return;
    }
    const QString folder = QDir::cleanPath(update_paths::hotPackageFolder());
    if (!update.filePath.isEmpty() && !namesFolder(update.filePath, installFolder())) {
        failed(QStringLiteral("the package's folder is not the client's download folder: ") +
               update.filePath);
        co_return;
    }
    const QString savePath = QDir(folder).filePath(update.fileName);
    printToConsole(QStringLiteral("hot: savePath: ") + savePath);
    // The package is code the updater unpacks into the installation: never in clear.
    if (!FileDownloader::isSecureUrl(update.downloadUrl)) {
        failed(QStringLiteral("the package's address is not https: ") + update.downloadUrl);
        co_return;
    }

    // The digest is what ties the package to the reply of the verified server up to the
    // updater's start: a reply that states none offers nothing.
    const QString stated = update.md5Hash.trimmed().toLower();
    if (stated.isEmpty()) {
        failed(QStringLiteral("the reply states no digest of the package; it is not fetched"));
        co_return;
    }

    const QString offered = PreferencesHelper::value(Prefs::md5Hash);
    if (QFileInfo::exists(savePath)) {
        auto hashing = calculateFileMD5(savePath);
        const Result<QString> present = co_await std::move(hashing);
        if (!present) {
            failed(present.error().message);
            co_return;
        }
        if (*present == offered) {
            printToConsole(QStringLiteral("hot: file already up to date"));
            co_return;
        }
    }

    // Downloaded beside the package under a name of its own: the file at the save path
    // is replaced only once the new bytes are whole and proven.
    const Result<QString> partial = newPartialFile(folder, update.fileName);
    if (!partial) {
        failed(partial.error().message);
        co_return;
    }
    auto downloading = FileDownloader::download(
        update.downloadUrl,
        [](qint64 received, qint64 total) {
            if (total <= 0) return;
            const double percent =
                static_cast<double>(received) * 100.0 / static_cast<double>(total);
            printToConsole(QStringLiteral("hot: Download Progress: ") +
                           QString::number(percent, 'f', 1) + QLatin1Char('%'));
        },
        *partial);
    if (!co_await std::move(downloading)) {
        printToConsole(QStringLiteral("hot: download failed"));
        co_return;
    }

    auto hashing = calculateFileMD5(*partial);
    const Result<QString> downloaded = co_await std::move(hashing);
    if (!downloaded) {
        QFile::remove(*partial);
        failed(downloaded.error().message);
        co_return;
    }
    printToConsole(QStringLiteral("hot: downloadedMd5: ") + *downloaded);
    if (*downloaded != stated) {
        QFile::remove(*partial);
        failed(QStringLiteral("the package's digest ") + *downloaded +
               QStringLiteral(" is not the one the reply states, ") + stated);
        co_return;
    }
    const Result<> placed = moveIntoPlace(*partial, savePath);
    if (!placed) {
        QFile::remove(*partial);
        failed(placed.error().message);
        co_return;
    }
    clearPackageFolder(folder, savePath);
    if (*downloaded == offered) {
        printToConsole(QStringLiteral("hot: file already updated"));
        co_return;
    }
    // What would refuse the start is read before the offer: a package the updater may not
    // take is never offered, and its digest is kept as of a package dealt with, so that the
    // next checks neither fetch nor offer it again.
    auto admitting = hot_update::refusal(savePath, installFolder());
    const QString refused = co_await std::move(admitting);
    if (!PreferencesHelper::setString(QString::fromLatin1(Prefs::md5Hash.key), *downloaded)) {
        failed(QStringLiteral("the preference store refused the package's digest"));
        co_return;
    }
    if (!refused.isEmpty()) {
        failed(QStringLiteral("the package is not offered: ") + refused);
        FileLogger::log(QStringLiteral("hot update not offered: ") + refused);
        co_return;
    }
    _canShowDialog = false;
    if (AppUpdateDialogs* screens = dialogs()) {
        auto showing = screens->showHotUpdateDialog(update.isForceUpdate, update.fileName);
        co_await std::move(showing);
    }
    dialogClosed();
}

QCoro::Task<Result<QString>> AppController::calculateFileMD5(QString path) {
    auto hashing = async::runInWorker([path]() -> Result<QString> {
        if (!QFileInfo::exists(path)) return QString();
        return md5::ofFile(path);
    });
    co_return co_await std::move(hashing);
}

QList<int> AppController::parseVersionParts(const QString& text) {
    QString kept = text;
    kept.remove(QRegularExpression(QStringLiteral("[^0-9.]")));
    QList<int> parts;
    for (const QString& part : kept.split(QLatin1Char('.'))) {
        bool ok = false;
        const int number = part.toInt(&ok);
        parts << (ok ? number : 0);
    }
    return parts;
}

int AppController::compareVersions(const QString& a, const QString& b) {
    const QList<int> left = parseVersionParts(a);
    const QList<int> right = parseVersionParts(b);
    const qsizetype length = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < length; ++i) {
        const int x = i < left.size() ? left[i] : 0;
        const int y = i < right.size() ? right[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
