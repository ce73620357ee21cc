/*
 * Runs the child programs around the agent and turns how they ended into a StatusResult: tasklist
 * for counting and ending images, controller.exe for binding, kestrovan for the VMs, and agent.exe
 * itself. A typical job builds a CommandRequest, awaits CommandRunner::run and rules out a timeout
 * or failed start before it reads the output. The two downloaded programs must pass
 * DownloadedPrograms::admit first, and the Hold it gives has to outlive their start. runAgent
 * differs in answering nobody: its detached watcher just logs and prints.
 */
#include "plugins/agent_isolate.h"

#include "command/command_runner.h"
#include "command/program_locations.h"
#include "command/shell_arguments.h"
#include "command/text_decoding.h"
#include "config/toml_config.h"
#include "platform/downloaded_programs.h"
#include "plugins/image_kill.h"
#include "plugins/own_images.h"
#include "utils/async.h"
#include "utils/bounded_json.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/file_logger.h"
#include "utils/masking.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/string_extension.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace {

CommandRequest command(QString program, QStringList arguments) {
    CommandRequest request;
    request.program = std::move(program);
    request.arguments = std::move(arguments);
    return request;
}

// tasklist takes this whole text as the single value after /FI, for example "IMAGENAME eq
// zelto_network.exe"; splitting it at the blanks would break the filter.
QString imageFilter(const QString& image) { return QStringLiteral("IMAGENAME eq ") + image; }

// Reads the two steps of listThenKillImage in order, the listing first and the kill second,
// because the second means something only once the first succeeded. The 10 s go to that helper;
// nothing is timed here.
QCoro::Task<StatusResult> killProcessWithTimeout(QString image) {
    auto run = listThenKillImage(image, 10s);
    const ImageKillOutcome outcome = co_await std::move(run);
    const QString timeoutText =
        QStringLiteral("Timeout killing ") + image + QStringLiteral(" - forcing termination");
    // Covers the endings that leave no usable exit code and gives nullopt for the rest, so both
    // steps share the same wording and their exit codes are judged separately afterwards.
    const auto unfinished = [&](const ProcessOutcome& step) -> std::optional<StatusResult> {
        if (step.status == ProcessOutcome::Status::TimedOut)
            return StatusResult::failed(timeoutText);
        if (step.status == ProcessOutcome::Status::FailedToStart) {
            return StatusResult::failed(QStringLiteral("Error killing ") + image +
                                        QStringLiteral(": ") + step.error);
        }
        return std::nullopt;
    };
    const ProcessOutcome& listed = outcome.listing;
    // Tested before listed(), so that a timeout or failed start gets its own text instead of a
    // tasklist exit code.
    if (std::optional<StatusResult> failure = unfinished(listed)) co_return *failure;
    // A listing that failed tells nothing about the image: it may run on.
    if (!outcome.listed()) {
        const QString why = decoding::lenientUtf8(listed.standardError).trimmed();
        co_return StatusResult::failed(QStringLiteral("Error killing ") + image +
                                       QStringLiteral(": tasklist failed (exit code ") +
                                       QString::number(listed.exitCode) + QLatin1Char(')') +
                                       (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
    if (!outcome.kill) co_return StatusResult::ok(image + QStringLiteral(" not running"));

    const ProcessOutcome& killed = *outcome.kill;
    const QString name = QLatin1Char(' ') + image;
    if (std::optional<StatusResult> failure = unfinished(killed)) co_return *failure;
    if (killed.exitCode != 0) {
        co_return StatusResult::failed(QStringLiteral("Failed to kill\uFF1A ") +
                                           decoding::lenientUtf8(killed.standardError) +
                                           QStringLiteral(" (exit code ") +
                                           QString::number(killed.exitCode) + QStringLiteral(")"),
                                       name);
    }
    co_return StatusResult::ok(
        QStringLiteral("Successfully killed:") + decoding::lenientUtf8(killed.standardOutput),
        name);
}

// The node VM's state word from the plain table of `kestrovan list`.
QString stateFromTable(const QString& output) {
    // The first row that contains the VM's name decides, and its second column is the state:
    // "lumora-tobrane Running 2" gives "Running". A row with fewer than three columns gives
    // "unknown", as does a table without the name.
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String(AgentIsolate::kNodeVmName))) continue;
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        const QStringList fields = line.trimmed().split(blanks, Qt::SkipEmptyParts);
        return fields.size() >= 3 ? fields[1] : QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

// Takes the output as JSON first and as a table when it does not parse. For a VM that is found,
// reachable becomes the result's state while the VM's own state goes into the name: a reachable
// manager with a stopped VM yields true and "Stopped".
StatusResult vmStatusFrom(const QString& output, bool reachable) {
    const Result<nlohmann::json> parsed = bounded_json::parse<nlohmann::json>(output.toUtf8());
    if (!parsed) {
        const QString word = stateFromTable(output);
        return {reachable, word,
                QStringLiteral("VM ") + word + QStringLiteral(" (fallback parsing)")};
    }
    const nlohmann::json& list = *parsed;
    if (!list.is_array())
        return StatusResult::failed(
            QStringLiteral("Unexpected error: the VM list is not a JSON list"));
    for (const auto& element : list) {
        // The null default makes an entry without a name compare unequal instead of raising, so it
        // is skipped like any other VM; is_object comes first because value() throws on anything
        // else.
        if (!element.is_object() ||
            element.value("name", nlohmann::json()) != AgentIsolate::kNodeVmName)
            continue;
        const auto& state = element.value("state", nlohmann::json());
        // A state that is not a string is shown as its JSON text: 3 becomes "3" and a missing
        // state becomes "null".
        const QString word = state.is_string() ? QString::fromStdString(state.get<std::string>())
                                               : QString::fromStdString(state.dump());
        return {reachable, word, QStringLiteral("VM ") + word};
    }
    return StatusResult::ok(QStringLiteral("VM not found in JSON output"));
}

using Post = std::function<void(const QString&)>;

// What the watcher needs, held by value because the coroutine goes on after runAgent has returned.
// All four are plain texts, so values given in the wrong order would still compile.
struct AgentLaunch {
    QString serverUrl;
    QString agentProcess;
    QString workingDir;
    QString logsPath;

    QString text() const {
        return mapText({{QStringLiteral("serverUrl"), serverUrl},
                        {QStringLiteral("agentProcess"), agentProcess},
                        {QStringLiteral("workingDir"), workingDir},
                        {QStringLiteral("logsPath"), logsPath}});
    }
};

// The agent worker: starts the agent, waits up to 300 s and posts what happened.
QCoro::Task<> watchAgent(AgentLaunch launch, Post post) {
    post(QStringLiteral("runAgent start...."));
    // Held unchanged from its check until the start has returned.
    auto admitting = DownloadedPrograms::admit(DownloadedPrograms::Kind::agent, launch.agentProcess,
                                               launch.workingDir);
    // The Hold stays in this local until the coroutine ends, so it covers the start below; a
    // narrower scope would release it too early.
    const Result<DownloadedPrograms::Hold> admitted = co_await std::move(admitting);
    if (!admitted) {
        post(QStringLiteral("runAgent exception :") +
             StatusResult::failed(admitted.error().message, launch.text()).toString());
        printToConsole(QStringLiteral("_runAgent Process finally"));
        co_return;
    }
    CommandRequest request;
    request.program = launch.agentProcess;
    request.arguments = {QStringLiteral("--working-dir=") + launch.workingDir,
                         QStringLiteral("--server-url=") + launch.serverUrl,
                         QStringLiteral("--log-path=") + launch.logsPath};
    request.workingDirectory = launch.workingDir;
    QProcessEnvironment environment = CommandRunner::childEnvironment();
    environment.insert(QStringLiteral("AGENT_IS_BOX"), QStringLiteral("true"));
    request.environment = environment;
    request.timeLimit = 300s;
    // The limit ends the wait, not the agent. An agent that simply keeps running therefore reaches
    // the TimedOut branch after 300 s and is logged as a timeout while it goes on.
    request.onTimeLimit = OnTimeLimit::Leave;
    const ProcessOutcome outcome = co_await CommandRunner::run(request);

    const QString map = launch.text();
    if (outcome.status == ProcessOutcome::Status::TimedOut) {
        printToConsole(QStringLiteral("_runAgent Process timed out after 5 minutes"));
        const StatusResult result = StatusResult::failed(
            QStringLiteral("runAgent timed out: Process timed out after 5 minutes"), map);
        post(QStringLiteral("runAgent Timeout :") + result.toString());
    } else if (outcome.status == ProcessOutcome::Status::FailedToStart) {
        const StatusResult result = StatusResult::failed(
            QStringLiteral("runAgent Process exception: ") + outcome.error, map);
        post(QStringLiteral("runAgent exception :") + result.toString());
    } else {
        const QString out = decoding::lenientUtf8(outcome.standardOutput);
        const QString err = decoding::lenientUtf8(outcome.standardError);
        post(QStringLiteral("runAgent :exitCode=") + QString::number(outcome.exitCode) +
             QStringLiteral(";stdout:") + out + QStringLiteral(";stderr=") + err);
        if (outcome.exitCode != 0) {
            post(QStringLiteral("runAgent failed :") +
                 StatusResult::failed(QStringLiteral("runAgent failed: ") + err, map).toString());
        } else {
            post(QStringLiteral("runAgent ok :") +
                 StatusResult::ok(QStringLiteral("runAgent ") + out, map).toString());
        }
    }
    printToConsole(QStringLiteral("_runAgent Process finally"));
}

struct BindInputs {
    QString workingDir;
    QString controller;
    QString webUrl;
};

// What a binding needs besides the key; fails when one of them cannot be found.
Result<BindInputs> bindInputs() {
    const Result<QString> workingDir = FileHelper::getWorkAgentPath();
    if (!workingDir.has_value()) return Unexpected{workingDir.error()};
    const Result<QString> controller = FileHelper::getControllerProcessPath();
    if (!controller.has_value()) return Unexpected{controller.error()};
    const Result<QString> webUrl = TomlConfig::getUrl(QStringLiteral("Network.WebServerURLT4"));
    if (!webUrl.has_value()) return Unexpected{webUrl.error()};
    return BindInputs{*workingDir, *controller, *webUrl};
}

}  // namespace

// Compares two views: tasklist gives the rows by name, own_images::running the process ids of the
// client's own instances, and only an id found in both is counted. Nothing is ended here.
QCoro::Task<StatusResult> AgentIsolate::killMainProcesses() {
    const CommandRequest outcomeRequest =
        command(QStringLiteral("tasklist"),
                {QStringLiteral("/FI"), imageFilter(QStringLiteral("zelto_network.exe"))});
    const ProcessOutcome outcome = co_await CommandRunner::run(outcomeRequest);
    if (!outcome.exited()) co_return StatusResult::failed(QStringLiteral("err:") + outcome.error);
    // Without this check a failed tasklist would yield no rows, and a count of 0 would read as no
    // second instance.
    if (outcome.exitCode != 0) {
        co_return StatusResult::failed(QStringLiteral("err:tasklist failed (exit code ") +
                                       QString::number(outcome.exitCode) + QLatin1Char(')'));
    }
    // In the console's code page: a Chinese Windows prints the column headers in code
    // page 936, which is no UTF-8.
    const QString text = decoding::consoleCodePage(outcome.standardOutput);
    // Only the client's own instances, from its install folder: another account's client,
    // or a copy elsewhere, is listed by name too.
    auto finding = own_images::running(QStringLiteral("zelto_network.exe"));
    const std::vector<std::uint32_t> own = co_await std::move(finding);
    int count = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // simplified() folds the column padding, so "zelto_network.exe   1200 Console" splits into
        // the name and 1200. Column headers do not begin with the image name and drop out.
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 2 || !fields[0].startsWith(QLatin1String("zelto_network.exe")))
            continue;
        bool numeric = false;
        const uint pid = fields[1].toUInt(&numeric);
        if (numeric && std::find(own.begin(), own.end(), pid) != own.end()) ++count;
    }
    // The message carries the bare number: ids 1200 and 3400 found in both lists give true and
    // "2", a single instance gives false and "1".
    co_return StatusResult{count >= 2, std::nullopt, QString::number(count)};
}

QCoro::Task<StatusResult> AgentIsolate::killProcesses() {
    // Both started before either is awaited, so that the two images end at the same time.
    QCoro::Task<StatusResult> agent = killProcessWithTimeout(QStringLiteral("agent.exe"));
    QCoro::Task<StatusResult> controller = killProcessWithTimeout(QStringLiteral("controller.exe"));
    // QCoro tasks run as soon as they are created, so the order of these two awaits only decides
    // which result is collected first.
    StatusResult agentResult = co_await std::move(agent);
    StatusResult controllerResult = co_await std::move(controller);
    // A controller left running counts as much as an agent left running.
    if (agentResult.state && !controllerResult.state) co_return controllerResult;
    // With both failed the agent's failure is returned and the controller's is dropped; with both
    // ended the agent's success answers for the two.
    co_return agentResult;
}

// An Unexpected comes from the steps before the controller's start, a StatusResult from the
// attempt itself. AgentPlugin::bindOnce stores the state of the latter only, so turning an early
// error into a failed StatusResult would overwrite the stored flag.
QCoro::Task<Result<StatusResult>> AgentIsolate::bindKey() {
    const Result<BindInputs> inputs = bindInputs();
    if (!inputs) co_return Unexpected{inputs.error()};
    // The key comes from the preferences, not from a parameter, so a caller has to store it first,
    // as AgentPlugin::bindOnce does.
    const QString key = PreferencesHelper::value(Prefs::bindKey);

    // This text travels in the results, so it is masked before it is attached; the real key goes
    // into the request's arguments.
    const QString map =
        masking::maskSecrets(mapText({{QStringLiteral("controllerPath"), inputs->controller},
                                      {QStringLiteral("workingDir"), inputs->workingDir},
                                      {QStringLiteral("key"), key},
                                      {QStringLiteral("serverUrl"), inputs->webUrl}}));
    auto admitting = DownloadedPrograms::admit(DownloadedPrograms::Kind::controller,
                                               inputs->controller, inputs->workingDir);
    const Result<DownloadedPrograms::Hold> admitted = co_await std::move(admitting);
    if (!admitted) co_return Unexpected{admitted.error()};
    CommandRequest request;
    request.program = inputs->controller;
    request.arguments = {
        QStringLiteral("bind"), QStringLiteral("--working-dir=") + inputs->workingDir,
        QStringLiteral("--key=") + key, QStringLiteral("--web-url=") + inputs->webUrl};
    // The main loop waits for the binding: a controller that hangs is ended at the limit
    // and the binding counts as failed.
    request.timeLimit = kBindTimeLimit;
    printToConsole(QStringLiteral("bind arguments:") +
                   masking::maskSecrets(request.arguments.join(QLatin1Char(' '))));
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    if (outcome.status == ProcessOutcome::Status::TimedOut) {
        co_return StatusResult::failed(QStringLiteral("bind key timed out after ") +
                                           QString::number(kBindTimeLimit.count()) +
                                           QStringLiteral(" seconds; the controller was ended"),
                                       map);
    }
    if (outcome.status == ProcessOutcome::Status::FailedToStart) {
        co_return StatusResult::failed(
            QStringLiteral("bind key Process exception: ") + outcome.error, map);
    }
    const QString out = decoding::lenientUtf8(outcome.standardOutput).trimmed();
    const QString err = decoding::lenientUtf8(outcome.standardError).trimmed();
    if (outcome.exitCode != 0) {
        co_return StatusResult::failed(QStringLiteral("bind key fail (exit code ") +
                                           QString::number(outcome.exitCode) +
                                           QStringLiteral("): ") + err,
                                       map);
    }
    co_return StatusResult::ok(QStringLiteral("bind key ok ") + out, map);
}

QCoro::Task<StatusResult> AgentIsolate::forceStopVm(QString vmName) {
    // Trimmed once and used for both the check and the command, so the name checked is the name
    // run: " vm1 " becomes "vm1".
    const QString name = vmName.trimmed();
    CommandRequest request = command(program_locations::kestrovanPath(),
                                     {QStringLiteral("stop"), QStringLiteral("--force"), name});
    // The exact name is one argument; only a name that would change the command is refused.
    const QString refusal = shell::nameArgumentRefusal(request.program, name);
    if (!refusal.isEmpty()) {
        co_return StatusResult::failed(QStringLiteral("forceStopVm Command execution failed: ") +
                                       refusal);
    }
    request.timeLimit = 5s;
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    if (outcome.status == ProcessOutcome::Status::TimedOut)
        co_return StatusResult::failed(QStringLiteral("forceStopVm time out"));
    if (outcome.status == ProcessOutcome::Status::FailedToStart) {
        co_return StatusResult::failed(QStringLiteral("forceStopVm Command execution failed: ") +
                                       outcome.error);
    }
    // An error output that cannot be read may hide the word "error": the stop is not
    // taken as done.
    const std::optional<QString> err = decoding::strictUtf8(outcome.standardError);
    if (!err)
        co_return StatusResult::failed(
            QStringLiteral("forceStopVm error output is not valid UTF-8"));
    // Exit code 0 alone does not prove the stop: "error" in the error output turns it into a
    // failure.
    if (outcome.exitCode == 0 && !err->contains(QLatin1String("error"))) {
        co_return StatusResult::ok(QStringLiteral("forceStopVm successfully"));
    }
    const QString message = err->trimmed();
    co_return StatusResult::failed(
        message.isEmpty() ? QStringLiteral("forceStopVm Unknown error occurred") : message);
}

QCoro::Task<> AgentIsolate::forceStopVms(
    QStringList names, std::function<void(const QString&, const StatusResult&)> report) {
    // Name and callback are by-value parameters, so each coroutine owns its copies across its
    // awaits; captures would belong to the lambda object instead.
    const auto stopOne =
        [](QString name,
           std::function<void(const QString&, const StatusResult&)> tell) -> QCoro::Task<> {
        auto stopping = forceStopVm(name);
        const StatusResult result = co_await std::move(stopping);
        if (tell) tell(name, result);
    };
    std::vector<QCoro::Task<>> stops;
    stops.reserve(static_cast<size_t>(names.size()));
    // Each call starts its stop at once, so the stops overlap: three VMs that each use up the 5 s
    // take about 5 s, not 15.
    for (const QString& name : names) stops.push_back(stopOne(name, report));
    // Waits for every stop, so the task ends with the slowest one. The list order does not delay a
    // report, since stopOne sends it itself; an empty list finishes immediately.
    for (auto& stop : stops) co_await std::move(stop);
}

QCoro::Task<StatusResult> AgentIsolate::isVmRunning() {
    CommandRequest request = command(program_locations::kestrovanPath(), {QStringLiteral("list")});
    request.timeLimit = 60s;
    const ProcessOutcome outcome = co_await CommandRunner::run(request);
    if (outcome.status == ProcessOutcome::Status::TimedOut) {
        co_return StatusResult::failed(QStringLiteral("kestrovan list Command timed out"));
    }
    if (outcome.status == ProcessOutcome::Status::FailedToStart) {
        co_return StatusResult::failed(QStringLiteral("Unexpected error: ") + outcome.error);
    }
    const std::optional<QString> out = decoding::strictUtf8(outcome.standardOutput);
    const std::optional<QString> err = decoding::strictUtf8(outcome.standardError);
    if (!out || !err)
        co_return StatusResult::failed(
            QStringLiteral("Unexpected error: output is not valid UTF-8"));
    if (outcome.exitCode != 0) {
        co_return StatusResult::failed(QStringLiteral("Failed to run kestrovan list: ") +
                                       err->trimmed());
    }
    const QLatin1String down("cannot connect to the kestrovan socket");
    // The message counts in either stream, even with exit code 0. It makes reachable false, and
    // the output is still passed on to be read for the VM's state.
    const bool reachable = !err->contains(down) && !out->contains(down);
    co_return vmStatusFrom(*out, reachable);
}

// Answers nothing: a missing path or a failed start shows up in the log alone, and
// AgentPlugin::tick looks at the separate isAgentRunning flag instead.
void AgentIsolate::runAgent() {
    const Post post = [](const QString& message) {
        FileLogger::log(QStringLiteral("runAgent:") + message, QStringLiteral("message"));
    };
    const Result<QString> logs = FileHelper::getLogsPath();
    const Result<QString> agent = FileHelper::getAgentProcessPath();
    const Result<QString> work = FileHelper::getWorkAgentPath();
    const Result<QString> url = TomlConfig::getUrl(QStringLiteral("Network.AgentServerURLT4"));
    for (const Result<QString>* part : {&logs, &agent, &work, &url}) {
        if (!part->has_value()) {
            post(part->error().message);  // the agent is not started
            return;
        }
    }
    const AgentLaunch launch{url.value(), agent.value(), work.value(), logs.value()};
    FileLogger::log(QStringLiteral("runAgent map:") + launch.text(), QStringLiteral("map"));
    // Both arguments are copied into the coroutine's frame, which must stay so: launch and post
    // end with this function while the watch can last 300 s.
    async::fireAndForget(watchAgent(launch, post), QStringLiteral("runAgent"));
}
