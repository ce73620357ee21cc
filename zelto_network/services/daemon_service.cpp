/*
 * Configures, starts, stops and queries the daemon by sending JSON requests through
 * `FFIService::jsonCall` and decoding the text that comes back. Configuration comes first: the
 * shipped file is copied to disk, merged with the `config.toml` in the daemon's home folder and
 * handed to `DaemonConfig`, from which a start and an installer download later read their
 * settings. A start takes hold of the storage folder, sends its request with retries and then
 * polls the state until the daemon is online; a stop mirrors this and lets go of the folder at the
 * end. State replies with "code" 0 also refresh the flags in `GlobalService`, so polling keeps the
 * run state current. Failures travel as `Result` values, except while loading or writing the
 * configuration, where they end in the log.
 */
#include "services/daemon_service.h"

#include "common/clock.h"
#include "config/daemon_config.h"
#include "config/toml_config.h"
#include "config/toml_text.h"
#include "l10n/translation.h"
#include "platform/downloaded_programs.h"
#include "platform/storage_folder.h"
#include "services/ffi_service.h"
#include "services/global_service.h"
#include "services/storage_migration.h"
#include "services/storage_reply.h"
#include "utils/file_helper.h"
#include "utils/log_helper.h"
#include "utils/logger_factory.h"
#include "utils/masking.h"
#include "utils/path_compare.h"
#include "utils/registry.h"
#include "utils/string_extension.h"
#include "widgets/update_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

using namespace std::chrono_literals;
using Json = DaemonService::Json;
using SwitchResult = DaemonService::SwitchResult;

using storage_reply::DaemonState;
using storage_reply::decodeObject;
using storage_reply::stateOf;

namespace {

// A configuration file larger than this is refused before it is parsed.
constexpr qint64 kMaxConfigBytes = 1024 * 1024;
// The tries and polls bound how long a switch can take, since each is paired with a one-second
// wait. A start refused every time sleeps 3 s in its tries and up to 5 s in its polls, 8 s in all;
// a stop 5 s and 5 s, so 10 s. The time of the calls themselves comes on top.
constexpr int kStartTries = 3;
constexpr int kStopTries = 5;
constexpr int kVerifyPolls = 5;

// Every record of this service goes through here: one line on `t3`, secrets masked.
void writeLog(const QString& text) {
    static const Logger& logger = LoggerFactory::createLogger(LoggerName::t3);
    logger.info(QStringLiteral("[MinerBridge]:") + masking::maskSecrets(text));
}

// {"method": method, "JSONParams": params}: the parameters travel as one JSON text.
QString envelope(const char* method, const QString& params) {
    // The parameters are encoded twice: `params` is already JSON text and becomes a string value
    // here, as in {"method":"sign","JSONParams":"{\"hash\":\"ab\"}"}. Nesting the object itself
    // would change the format of the request. A method without parameters may pass an empty text.
    return jsonText(Json{{"method", method}, {"JSONParams", params.toStdString()}});
}

QString paramsText(const Json& params) { return jsonText(params); }

GlobalService* runState() { return Registry::instance().find<GlobalService>(); }

QCoro::Task<> pushFlags(bool running, bool online) {
    // Without a registered `GlobalService` the flags are dropped and the caller goes on, so the
    // daemon can be queried before the run state exists.
    if (GlobalService* global = runState()) co_await global->upDataRunStatus(running, online);
}

// One call of the library, decoded.
QCoro::Task<Result<Json>> callDecoded(QString request) {
    auto calling = FFIService::jsonCall(std::move(request));
    const QString reply = co_await std::move(calling);
    co_return decodeObject(reply);
}

// One "state" request: its text and, when "code" is 0, the state, already pushed into the
// run state.
struct StateReply {
    // The reply as received, which `daemonState` hands on unchanged.
    QString text;
    Json decoded;
    // Empty when the reply was decoded but its "code" is not 0. Callers must tell this apart from
    // a failed `Result`, which means that the reply or its state could not be read.
    std::optional<DaemonState> state;
};

QCoro::Task<Result<StateReply>> queryState() {
    auto calling = FFIService::jsonCall(envelope("state", QString()));
    StateReply reply;
    reply.text = co_await std::move(calling);
    Result<Json> decoded = decodeObject(reply.text);
    // Text that cannot be decoded is a failure, while a decoded refusal is still a reply: it skips
    // the block below and comes back without a state.
    if (!decoded) co_return decoded.error();
    reply.decoded = std::move(*decoded);
    if (storage_reply::isOk(reply.decoded)) {
        Result<DaemonState> state = stateOf(reply.decoded);
        if (!state) co_return state.error();
        reply.state = *state;
        // Awaited before the reply is returned, so a caller that sees a state can count on the
        // update of the run state having completed.
        co_await pushFlags(state->running, state->online);
    }
    co_return reply;
}

// Sends `request` up to `tries` times until a reply has "code" 0, a second apart (also
// after the last try); the last reply.
QCoro::Task<Result<QString>> retryJsonCall(QString request, int tries, QString* notes) {
    // `notes` points into the caller, which must keep that text alive until this task has
    // completed; `switchDaemon` does so by awaiting it. Running out of tries is not a failure
    // here: the last refusal is returned as an ordinary reply, and the caller's verification
    // decides the outcome.
    QString reply;
    for (int attempt = 0; attempt < tries; ++attempt) {
        auto calling = FFIService::jsonCall(request);
        reply = co_await std::move(calling);
        *notes += QStringLiteral("retryJsonCall:[args=") + request +
                  QStringLiteral("]: [retryCount=") + QString::number(attempt) +
                  QStringLiteral("] ;[jsonResult:") + reply + QStringLiteral(" ]\n\n");
        Result<Json> decoded = decodeObject(reply);
        // Only a decoded refusal is worth another try. A reply that cannot be decoded ends the
        // loop at once, even on the first attempt.
        if (!decoded) co_return decoded.error();
        if (storage_reply::isOk(*decoded)) co_return reply;
        co_await sleepFor(1s);
    }
    co_return reply;
}

// Polls the state once a second, at most 5 times: true once the daemon is online; false
// at once when the state carries an error text (kept in the run state), or after the last poll.
QCoro::Task<Result<bool>> verifyDaemonRunning() {
    for (int poll = 0; poll < kVerifyPolls; ++poll) {
        // The wait comes before the question, so the daemon has a second to act on the request
        // before the first poll, and the answer takes at least one second.
        co_await sleepFor(1s);
        auto asking = queryState();
        Result<StateReply> reply = co_await std::move(asking);
        if (!reply) co_return reply.error();
        writeLog(QStringLiteral("verifyDaemonRunning..retryCount=") + QString::number(poll) +
                 QStringLiteral(" ;jsonData=") + jsonText(reply->decoded));
        // A refused state request uses up a poll but decides nothing. With five refusals in a row
        // the result is false, not a failure.
        if (!reply->state) continue;
        // A missing error text and an empty one both count as no error here; `checkEdgeExeState`
        // is stricter and fails on a missing one.
        const QString errMsg = reply->state->errMsg.value_or(QString());
        if (!errMsg.isEmpty()) {
            if (GlobalService* global = runState()) global->upDataIpError(errMsg);
            co_return false;
        }
        if (reply->state->online) co_return true;
    }
    co_return false;
}

// Polls the state once a second, at most 5 times: true as soon as the daemon reports itself
// offline; whether its process still runs is not looked at.
QCoro::Task<Result<bool>> verifyDaemonStopped() {
    for (int poll = 0; poll < kVerifyPolls; ++poll) {
        co_await sleepFor(1s);
        auto asking = queryState();
        Result<StateReply> reply = co_await std::move(asking);
        if (!reply) co_return reply.error();
        writeLog(QStringLiteral("verifyDaemonStopped..retryCount=") + QString::number(poll) +
                 QStringLiteral(" ;jsonData=") + jsonText(reply->decoded));
        // A reply without a state does not count as stopped: only a state that says offline does.
        // This matters to `stopDaemon`, which gives up the storage folder on the strength of this
        // answer.
        if (reply->state && !reply->state->online) co_return true;
    }
    co_return false;
}

// The start or the stop: the requests with their retries, then the verification.
QCoro::Task<Result<SwitchResult>> switchDaemon(bool start) {
    // The course of the switch is gathered here and logged as one record once the request has been
    // sent and judged, so the retries and the verification of one switch stay together. The
    // verification's own polls are logged separately.
    QString notes =
        start ? QStringLiteral("【startDaemon：】\n") : QStringLiteral("【stopDaemon：】\n");
    QString request;
    if (start) {
        // Home folder, log folder and configuration must all be available before anything is sent;
        // the first one missing ends the start without a call to the library.
        const Result<QString> home = DaemonService::edgeHomeDir();
        if (!home) co_return home.error();
        const Result<QString> logs = FileHelper::getLogsPath();
        if (!logs) co_return logs.error();
        const Result<DaemonConfig*> config = DaemonConfig::getInstance();
        if (!config) co_return config.error();
        const QString params = paramsText(Json{
            {"repoPath", home->toStdString()},
            {"logPath", QDir::toNativeSeparators(QDir(*logs).filePath(QStringLiteral("edge.log")))
                            .toStdString()},
            {"locatorURL", (*config)->locatorURL().toStdString()},
            {"logRotate", true},
        });
        notes += QStringLiteral("startDaemonArgsJSON=") + params + QStringLiteral(" \n");
        request = envelope("startDaemon", params);
    } else {
        request = envelope("stopDaemon", QString());
    }

    auto retrying = retryJsonCall(request, start ? kStartTries : kStopTries, &notes);
    const Result<QString> reply = co_await std::move(retrying);
    if (!reply) {
        writeLog(notes + QStringLiteral("error:") + reply.error().message);
        co_return reply.error();
    }
    // The reply may still be a refusal at this point. It is kept for the result, and the
    // verification below runs either way: what counts is the state the daemon reports, not the
    // answer to the request.
    notes += QStringLiteral("jsonResult=") + *reply + QStringLiteral(" \n");

    auto verifying = start ? verifyDaemonRunning() : verifyDaemonStopped();
    const Result<bool> done = co_await std::move(verifying);
    if (!done) {
        writeLog(notes + QStringLiteral("error:") + done.error().message);
        co_return done.error();
    }
    notes += (start ? QStringLiteral("isDaemonRunning=") : QStringLiteral("isDaemonStopped=")) +
             boolText(*done) + QStringLiteral(" \n");
    // Runs after a confirmed stop as well as after a confirmed start, and is skipped when the
    // verification came to false.
    if (*done) {
        auto registering = FFIService::setServiceStartupCmd();
        co_await std::move(registering);
    }
    writeLog(notes);
    // `done` false with a reply means the switch was asked for but not confirmed within the polls.
    // Callers must check it besides the `Result`, which is a failure only when something could not
    // be read or prepared.
    co_return SwitchResult{*done, *reply};
}

// The configured storage folder, opened from its root down, or why it cannot be used. The
// shipped folder lies in the install folder, which only administrators change, and is made
// there on the first start; a folder the user picked was made by the migration.
Result<platform::StorageFolder> openConfiguredStorage() {
    const Result<DaemonConfig*> config = DaemonConfig::getInstance();
    if (!config) return config.error();
    const QString path = QDir::fromNativeSeparators((*config)->storagePath());
    if (path.isEmpty()) return fail(QStringLiteral("no storage folder is configured"));
    // The folder counts as shipped only when its direct parent is the install folder: with D:/app
    // installed, D:/app/data is shipped and D:/app/x/data is not. `cleanPath` first drops a
    // trailing slash, because the `absolutePath` of "D:/app/data/" would be D:/app/data itself
    // instead of its parent. If the install folder is unknown, nothing counts as shipped.
    const Result<QString> install = FileHelper::getInstallationDirZeltoL2();
    const bool shipped =
        install && path_compare::isSame(QFileInfo(QDir::cleanPath(path)).absolutePath(), *install);
    platform::StorageFolder folder =
        platform::openStorageFolder(std::filesystem::path(path.toStdU16String()), shipped);
    // An empty path marks a failed opening. It is checked before the rights are touched, so they
    // are changed only on a folder that is really held.
    if (folder.path.empty()) return fail(QString::fromUtf8(folder.error.c_str()));
    // A folder the client made is closed to other users, also one an earlier version made
    // readable; any other folder named there keeps its rights.
    if (shipped || StorageMigration::isMadeFolder(folder.identity)) {
        if (const std::string why = platform::keepToAdministrators(folder); !why.empty())
            return fail(QString::fromStdU16String(folder.path.u16string()) +
                        QStringLiteral(" cannot be closed to other users: ") +
                        QString::fromStdString(why));
    }
    return folder;
}

Result<toml::table> readToml(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + path + QStringLiteral(": ") +
                    file.errorString());
    // A file of exactly 1,048,576 bytes still passes; one byte more is refused.
    if (file.size() > kMaxConfigBytes)
        return fail(QStringLiteral("the configuration is too large: ") + path);
    // The read has a bound of its own, because the file may grow after its size was checked: at
    // most 1,048,577 bytes are taken into memory.
    return toml_text::parse(QString::fromUtf8(file.read(kMaxConfigBytes + 1)));
}

QCoro::Task<> loadConfig() {
    QString notes = QStringLiteral("【loadDaemonConfig：】\n");
    // The steps sit in a plain function so that each can leave early with its error while the
    // notes are still logged once below. Nothing in it waits, so the reference to `notes` stays
    // valid throughout.
    const auto steps = [&notes]() -> Result<> {
        const Result<QString> copyPath = DaemonService::zeltoL2ConfigPath();
        if (!copyPath) return copyPath.error();
        // The shipped configuration overwrites the copy on every load, so changes made by hand to
        // that copy do not last. Values that must survive belong in the repository's
        // `config.toml`, which is merged in below.
        if (Result<> copied = DaemonService::copyAssetToFileSystem(*copyPath); !copied)
            return copied;
        Result<toml::table> map = readToml(*copyPath);
        if (!map) return map.error();
        notes += QStringLiteral("keymap:") + toml_text::write(*map) + QStringLiteral(" \n");

        const Result<QString> home = DaemonService::edgeHomeDir();
        if (!home) return home.error();
        const QString repositoryConfig = QDir(*home).filePath(QStringLiteral("config.toml"));
        notes += QStringLiteral("targetConfigFilePath:") + repositoryConfig + QStringLiteral(" \n");
        // Without this file, as before the library has written one, the shipped configuration is
        // used alone. A file that exists but cannot be read or parsed ends the load instead, and
        // `DaemonConfig` is not given the new values.
        if (QFile::exists(repositoryConfig)) {
            const Result<toml::table> repository = readToml(repositoryConfig);
            if (!repository) return repository.error();
            Result<toml::table> merged = DaemonConfig::mergeConfigs(*map, *repository);
            if (!merged) return merged.error();
            map = std::move(merged);
        }
        notes += QStringLiteral("mergeConfigs:") + toml_text::write(*map) + QStringLiteral(" \n");
        DaemonConfig& config = DaemonConfig::getInstance(std::move(*map));
        notes += QStringLiteral("config:") + jsonText(config.toJson()) + QStringLiteral(" \n");
        return {};
    };
    // The error goes to the log only. A caller learns whether a configuration is there by asking
    // `DaemonConfig::getInstance()`, as `initConfig` does.
    if (const Result<> loaded = steps(); !loaded)
        notes += QStringLiteral("error:") + loaded.error().message;
    writeLog(notes);
    co_return;
}

QCoro::Task<int> writeConfigs() {
    QString notes = QStringLiteral("【writeDaemonCfgs：】\n");
    // Stays -1 on every path but one: only a decoded reply with "code" 0 turns it into 0. A
    // missing home folder, a missing configuration and an unreadable reply therefore look the same
    // to the caller, and the log tells them apart.
    int outcome = -1;
    const Result<QString> home = DaemonService::edgeHomeDir();
    const Result<DaemonConfig*> config = DaemonConfig::getInstance();
    if (!home) {
        notes += QStringLiteral("error:") + home.error().message;
    } else if (!config) {
        notes += QStringLiteral("error:") + config.error().message;
    } else {
        const QString text = (*config)->toTomlText();
        notes += QStringLiteral("configFile：") + text + QStringLiteral(" \n");
        auto calling = FFIService::jsonCall(envelope(
            "mergeConfig",
            paramsText(Json{{"repoPath", home->toStdString()}, {"config", text.toStdString()}})));
        const QString reply = co_await std::move(calling);
        notes += QStringLiteral("result:") + reply + QStringLiteral(" \n");
        const Result<Json> decoded = decodeObject(reply);
        if (!decoded) {
            notes += QStringLiteral("error:") + decoded.error().message;
        } else {
            outcome = storage_reply::isOk(*decoded) ? 0 : -1;
        }
    }
    writeLog(notes);
    co_return outcome;
}

QCoro::Task<> initConfig() {
    auto loading = loadConfig();
    co_await std::move(loading);
    const Result<DaemonConfig*> config = DaemonConfig::getInstance();
    if (!config) {
        writeLog(QStringLiteral("DaemonBridge:") +
                 QStringLiteral(" Daemon config initialization error:") + config.error().message);
        co_return;
    }
    // A node id means the repository has been set up already, so the configuration is not written
    // again. Without one, the order is load, write, load: the write needs the loaded values, and
    // the second load picks up what the library has put into the repository's `config.toml`.
    if (!(*config)->nodeId().isEmpty()) co_return;
    auto writing = writeConfigs();
    if (co_await std::move(writing) != 0) {
        writeLog(QStringLiteral("DaemonBridge: Failed to initialize daemon config"));
        co_return;
    }
    auto reloading = loadConfig();
    co_await std::move(reloading);
}

// A request whose decoded reply is the result.
QCoro::Task<Result<Json>> decodedCall(const char* method, Json params) {
    // Only the decoding is judged here. A reply whose "code" is not 0 is still a successful
    // `Result`, so callers have to look at the code themselves, as `downloadCancel` does.
    auto calling = callDecoded(envelope(method, paramsText(params)));
    co_return co_await std::move(calling);
}

}  // namespace

Json DaemonService::SwitchResult::toJson() const {
    return Json{{"bool", done}, {"r", reply.toStdString()}};
}

Result<QString> DaemonService::zeltoL2ConfigPath() {
    const Result<QString> zeltoL2 = FileHelper::getAppSupportDirZeltoL2();
    if (!zeltoL2) return zeltoL2;
    return QDir::toNativeSeparators(QDir(*zeltoL2).filePath(QStringLiteral("config.toml")));
}

Result<QString> DaemonService::edgeHomeDir() {
    const Result<QString> zeltoL2 = FileHelper::getAppSupportDirZeltoL2();
    if (!zeltoL2) return zeltoL2;
    const QString home =
        QDir::toNativeSeparators(QDir(*zeltoL2).filePath(QStringLiteral(".zeltoedge")));
    // Every call makes sure that the folder exists, including missing parents, so callers can pass
    // the path to the library without checking it. `mkpath` also succeeds when the folder is
    // already there.
    if (!QDir().mkpath(home)) return fail(QStringLiteral("cannot create the folder ") + home);
    return home;
}

Result<> DaemonService::copyAssetToFileSystem(const QString& path) {
    QFile asset(TomlConfig::assetPath());
    if (!asset.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot read ") + asset.fileName() + QStringLiteral(": ") +
                    asset.errorString());
    }
    // The same limit as in `readToml`, applied before the old copy is touched.
    if (asset.size() > kMaxConfigBytes)
        return fail(QStringLiteral("the configuration is too large: ") + asset.fileName());
    // `QSaveFile` writes to a temporary file and replaces the target only on `commit`. When a step
    // fails, the previous copy stays whole instead of being left half written.
    QSaveFile copy(path);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(asset.readAll()) < 0 || !copy.commit()) {
        return fail(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                    copy.errorString());
    }
    return {};
}

QCoro::Task<> DaemonService::init() { return initConfig(); }

QCoro::Task<> DaemonService::loadDaemonConfig() { return loadConfig(); }

QCoro::Task<int> DaemonService::writeDaemonCfgs() { return writeConfigs(); }

QCoro::Task<Result<QString>> DaemonService::daemonState() {
    auto asking = queryState();
    const Result<StateReply> reply = co_await std::move(asking);
    if (!reply) co_return reply.error();
    co_return reply->text;
}

// A reply without a state passes, as there is nothing to examine. The error text only has to be
// present: its content is not judged here.
QCoro::Task<Result<>> DaemonService::checkEdgeExeState() {
    auto asking = queryState();
    const Result<StateReply> reply = co_await std::move(asking);
    if (!reply) co_return reply.error();
    // The flags went to the run state with the reply; the check also wants the error text.
    if (reply->state && !reply->state->errMsg)
        co_return fail(QStringLiteral("the state has no errMsg text"));
    co_return Result<>{};
}

struct DaemonService::StorageHold {
    // Held for as long as the daemon may use it; assigning an empty `StorageFolder` lets go of it.
    platform::StorageFolder folder;
    int starts = 0;  // a stop lets go only of the folder of the start before it
    // The translated reason why the last start could not hold the folder; empty before the first
    // start and again once a start has opened it.
    QString refusal;
};

// Shared rather than owned alone, so that a stop still waiting on the library can keep the hold
// alive on its own.
DaemonService::DaemonService() : _storage(std::make_shared<StorageHold>()) {}

DaemonService::~DaemonService() = default;

QCoro::Task<Result<SwitchResult>> DaemonService::startDaemon() {
    // The library writes and deletes in the folder: no level of its path may be re-pointed
    // from before it is asked to start until it has stopped. A hold from an earlier start
    // goes first: Windows opens a folder held so only once.
    _storage->folder = {};
    Result<platform::StorageFolder> opened = openConfiguredStorage();
    if (!opened) {
        _storage->refusal =
            l10n::text("msg_dialog_storage_folder_refused").arg(opened.error().message);
        writeLog(QStringLiteral("【startDaemon：】\nthe storage folder cannot be held: ") +
                 opened.error().message);
        // The library is not asked to start without the hold. `starts` stays as it was, because no
        // new folder was taken.
        co_return fail(_storage->refusal);
    }
    _storage->refusal.clear();
    _storage->folder = std::move(*opened);
    // Counted before the first wait, so a stop that is already under way can see that the folder
    // now belongs to a newer start. The hold stays even if the start below is not confirmed, until
    // a confirmed stop or the next start.
    ++_storage->starts;
    auto starting = switchDaemon(true);
    co_return co_await std::move(starting);
}

QCoro::Task<Result<SwitchResult>> DaemonService::stopDaemon() {
    // The copy and the count are taken before the first wait, and the members are not used after
    // it, so the service may be gone by the time the stop completes.
    const std::shared_ptr<StorageHold> storage = _storage;
    const int starts = storage->starts;
    auto stopping = switchDaemon(false);
    Result<SwitchResult> stopped = co_await std::move(stopping);
    // Example: the stop notes `starts` as 1, and a start during its wait takes a new folder and
    // makes it 2. The numbers differ, so the new folder stays held. An unconfirmed stop keeps the
    // folder too, since the daemon may still be writing there.
    if (stopped && stopped->done && storage->starts == starts) storage->folder = {};
    co_return stopped;
}

QString DaemonService::storageFolderRefusal() const { return _storage->refusal; }

QCoro::Task<Result<QString>> DaemonService::sign(QString hash) {
    const Result<QString> home = edgeHomeDir();
    if (!home) co_return home.error();
    auto calling = FFIService::jsonCall(envelope(
        "sign", paramsText(Json{{"repoPath", home->toStdString()}, {"hash", hash.toStdString()}})));
    QString reply = co_await std::move(calling);
    // The raw reply, neither decoded nor checked: a refusal by the library reaches the caller as
    // text in a successful `Result`.
    co_return reply;
}

QCoro::Task<Result<QString>> DaemonService::downloadFile(QString name, QString cid) {
    const QString path = update_paths::installerPath(name);
    if (path.isEmpty()) co_return fail(QStringLiteral("the version makes no file name: ") + name);
    // The library runs in this process, with its rights: it writes only where no process
    // of the user can swap the file before it is checked and started.
    auto securing = DownloadedPrograms::secureFolder(update_paths::installerStartFolder());
    const Result<> secured = co_await std::move(securing);
    if (!secured) co_return secured.error();
    const Result<DaemonConfig*> config = DaemonConfig::getInstance();
    if (!config) co_return config.error();
    auto calling = FFIService::jsonCall(envelope(
        "downloadFile", paramsText(Json{{"cid", cid.toStdString()},
                                        {"download_path", path.toStdString()},
                                        {"locator_url", (*config)->locatorURL().toStdString()}})));
    co_await std::move(calling);
    // The path says where the file is meant to go, not that it has arrived: the library's reply is
    // not part of the result. `downloadProgress` and `downloadCancel` take a file path to refer to
    // a download.
    co_return path;
}

QCoro::Task<Result<Json>> DaemonService::downloadProgress(QString filePath) {
    return decodedCall("downloadProgress", Json{{"file_path", filePath.toStdString()}});
}

QCoro::Task<Result<>> DaemonService::downloadCancel(QString filePath) {
    auto asking = decodedCall("downloadCancel", Json{{"file_path", filePath.toStdString()}});
    const Result<Json> reply = co_await std::move(asking);
    if (!reply) co_return reply.error();
    if (!storage_reply::isOk(*reply))
        co_return fail(QStringLiteral("the library refused: ") + jsonText(*reply));
    co_return Result<>();
}

QCoro::Task<Result<Json>> DaemonService::reqFreeUpDisk(qint64 sizeGB) {
    return decodedCall("reqFreeUpDisk", Json{{"size", sizeGB}});
}

QCoro::Task<Result<Json>> DaemonService::stateFreeUpDisk() {
    // An explicit empty object, so that the parameters travel as "{}"; a default-made JSON value
    // would be null.
    return decodedCall("stateFreeUpDisk", Json::object());
}

QCoro::Task<Result<Json>> DaemonService::stateFreeUpDiskResp() {
    auto asking = decodedCall("stateFreeUpDisk", Json::object());
    Result<Json> reply = co_await std::move(asking);
    if (reply) LogHelper::w(QStringLiteral("stateFreeUpDiskResp=") + jsonText(*reply));
    co_return reply;
}

QCoro::Task<Result<Json>> DaemonService::restart() {
    auto asking = decodedCall("restart", Json::object());
    Result<Json> reply = co_await std::move(asking);
    if (reply) LogHelper::w(QStringLiteral("restart=") + jsonText(*reply));
    co_return reply;
}
