/*
 * Stops a service by running the `sc` command and reading its printed answer. Each step goes
 * through runSc, which starts one child process and collects its output and exit status.
 * stopService queries first, asks for the stop only if the service is not already stopped, then
 * repeats the query until it reports stopped, fails or passes the limit.
 */
#include "platform/service_control.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {
namespace {

struct ScRun {
    bool ran = false;
    int exitCode = -1;
    std::string output;
};

// `sc <verb> <name>`, its standard output read to its end.
ScRun runSc(const char* verb, const std::string& name) {
    ScRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::string program = "sc";
    std::string verbText = verb;
    std::string nameText = name;
    // The pointers lead into the three strings above, which must outlive the spawn call; the null
    // ends the list.
    std::vector<char*> argv{program.data(), verbText.data(), nameText.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "sc", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // The parent's write end must be closed before this loop, otherwise read would never see the
    // end of the output.
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    if (spawned != 0) return run;
    // Waiting comes after the output is drained: a child blocked on a full pipe would never exit.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal counts as not run and keeps -1.
    run.ran = WIFEXITED(status);
    run.exitCode = run.ran ? WEXITSTATUS(status) : -1;
    return run;
}

std::string serviceNameText(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// The Windows error number sc prints ("[SC] OpenService FAILED 1060:"): its exit code
// carries it too, but an exit status here keeps only 8 bits of it.
bool failedWith(const ScRun& run, const char* error) {
    return run.output.find(std::string("FAILED ") + error) != std::string::npos;
}

}  // namespace

ServiceStop stopService(const std::u16string& serviceName, std::chrono::milliseconds limit) {
    ServiceStop outcome;
    const std::string name = serviceNameText(serviceName);
    // Three answers: true when stopped, false in any other state, none when the query failed, with
    // outcome.failure already filled in.
    const auto stoppedNow = [&outcome, &name]() -> std::optional<bool> {
        const ScRun query = runSc("query", name);
        if (!query.ran) {
            outcome.failure = "the service manager cannot be asked";
            return std::nullopt;
        }
        if (failedWith(query, "1060")) {
            outcome.failure = "the service cannot be opened (error 1060)";
            return std::nullopt;
        }
        if (query.exitCode != 0) {
            outcome.failure =
                "the service's state cannot be read (error " + std::to_string(query.exitCode) + ")";
            return std::nullopt;
        }
        // STOP_PENDING does not contain this word, so a service still stopping answers false.
        return query.output.find("STOPPED") != std::string::npos;
    };
    const std::optional<bool> before = stoppedNow();
    if (!before) return outcome;
    if (*before) {
        outcome.stopped = true;
        return outcome;
    }
    outcome.wasRunning = true;
    const ScRun stop = runSc("stop", name);
    // Error 1062 means the service was no longer active, so it ended between query and stop. Its
    // exit status arrives as 38 (1062 modulo 256), hence the look at the text.
    if (!stop.ran || (stop.exitCode != 0 && !failedWith(stop, "1062"))) {
        outcome.failure =
            "the service refused to stop (error " + std::to_string(stop.exitCode) + ")";
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::optional<bool> now = stoppedNow();
        if (!now) return outcome;
        if (*now) {
            outcome.stopped = true;
            return outcome;
        }
        // Checked after the query, so even a zero limit gets one look.
        if (std::chrono::steady_clock::now() >= deadline) {
            outcome.failure = "the service has not stopped within the limit";
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace platform
