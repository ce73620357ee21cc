/*
 * Starts a child process with its standard output and standard error on two pipes, collects both,
 * and sorts the outcome into an answer of the scanner or a failure of the current test. runPellisk
 * builds the arguments and the environment, spawns the child, lets drain read the pipes, then
 * reaps the child. Wine's lines are taken out before the outcome is judged, as they would
 * otherwise count as the scanner's message. PELLISK_RUNNER and PELLISK_EXE are read anew at each
 * run, so a test can change them between runs. Tree makes the temporary folders that the runs are
 * given.
 */
#include "pellisk_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

extern char** environ;

namespace fs = std::filesystem;

namespace pellisk_test {

namespace {

// Long enough for a first start under Wine on a busy machine; a scanner that blocks
// (on a FIFO, say) fails its case instead of stalling the suite.
constexpr auto kTimeLimit = std::chrono::seconds(60);

// Wine's own errors for each start: the reason of a start that fails, which Wine writes
// nowhere else. A start that succeeds writes none.
constexpr const char* kWineDebug = "WINEDEBUG=-all,err+all";

// A variable that is set but empty counts as unset, so an empty PELLISK_RUNNER means a direct
// start.
std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Drains both pipes until the child closes them or the deadline passes.
bool drain(int outFd, int errFd, RunResult& result) {
    // One deadline covers the whole run, so output that trickles in does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // This also keeps a negative time from poll, which would wait without end. When poll times
        // out, no revents are set and the next pass ends here.
        if (left.count() <= 0) return false;
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) return false;
        for (int i = 0; i < 2; ++i) {
            // A pipe closed with no data left may report POLLHUP without POLLIN; ignoring it would
            // make this loop spin until the deadline.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char chunk[65536];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(got));
            } else {
                // poll skips a negative descriptor, so the other pipe keeps its index and its
                // sink. The caller still closes the real descriptor.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

// The environment of a start: this process's, with Wine's errors shown under Wine.
std::vector<char*> childEnvironment(bool wine) {
    std::vector<char*> env;
    for (char** entry = environ; *entry; ++entry) {
        // The ten characters compared include the equals sign, so a longer name that merely begins
        // alike is kept. Dropping the inherited entry leaves a single WINEDEBUG for the child.
        if (!wine || std::strncmp(*entry, "WINEDEBUG=", 10) != 0) env.push_back(*entry);
    }
    if (wine) env.push_back(const_cast<char*>(kWineDebug));
    env.push_back(nullptr);
    return env;
}

// A line Wine writes itself: a debug channel's ("0024:err:module:..."), its loader's
// ("wine: ..."), its preloader's or its server client's.
bool isWineLine(std::string_view line) {
    for (const std::string_view head : {"wine: ", "wine client error:", "preloader: "}) {
        if (line.starts_with(head)) return true;
    }
    std::size_t digits = 0;
    while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])))
        ++digits;
    // "0024:err:virtual:..." has four hex digits before the colon and goes on to the level test;
    // "Error: x" stops after one, the E, and stays the scanner's.
    if (digits < 4 || digits >= line.size() || line[digits] != ':') return false;
    const std::string_view rest = line.substr(digits + 1);
    for (const std::string_view level : {"err:", "warn:", "fixme:", "trace:"}) {
        if (rest.starts_with(level)) return true;
    }
    return false;
}

// Moves Wine's lines from the scanner's standard error to `wine`.
void separateWine(RunResult& result) {
    std::string scanner;
    std::size_t at = 0;
    while (at < result.err.size()) {
        std::size_t end = result.err.find('\n', at);
        // The line feed stays with its line, so both parts keep their bytes unchanged; a last line
        // without one runs to the end.
        end = end == std::string::npos ? result.err.size() : end + 1;
        const std::string_view line(result.err.data() + at, end - at);
        (isWineLine(line) ? result.wine : scanner).append(line);
        at = end;
    }
    result.err = std::move(scanner);
}

// The outcomes the scanner gives: values and 0; nothing at all and 7; a failure's code
// and its message on standard error.
bool isScannerAnswer(const RunResult& result) {
    // An empty value still prints a line feed, so a success with no output at all is no answer.
    if (result.code == 0) return !result.out.empty() && result.err.empty();
    if (result.code == 7) return result.out.empty() && result.err.empty();
    return result.code >= 1 && result.code <= 6 && result.out.empty() && !result.err.empty() &&
           result.err.back() == '\n';
}

}  // namespace

const char* processorsName(Processors processors) {
    return processors == Processors::one ? "OneProcessor" : "AllProcessors";
}

void PrintTo(Processors processors, std::ostream* os) { *os << processorsName(processors); }

int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the affinity cannot be read the count is 1, which makes the table test skip its run on
    // all processors.
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

bool underWine() { return !envOr("PELLISK_RUNNER", "").empty(); }

RunResult runPellisk(const std::vector<std::string>& args, Processors processors) {
    std::vector<std::string> argv;
    const std::string runner = envOr("PELLISK_RUNNER", "");
    if (!runner.empty()) argv.push_back(runner);
    argv.push_back(envOr("PELLISK_EXE", PELLISK_BUILT_EXE));
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // These pointers lead into the strings of argv, which must not change from here until the
    // child is started.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return {};
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe ends close on exec, but the copies made at 1 and 2 do not, so the child keeps just
    // those two.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    // The child inherits the affinity of the thread that starts it: narrow this
    // (the only) thread's affinity to its first processor around the start.
    cpu_set_t saved;
    CPU_ZERO(&saved);
    const bool narrow =
        processors == Processors::one && sched_getaffinity(0, sizeof saved, &saved) == 0;
    if (narrow) {
        cpu_set_t first;
        CPU_ZERO(&first);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved)) {
                CPU_SET(cpu, &first);
                break;
            }
        }
        sched_setaffinity(0, sizeof first, &first);
    }
    std::vector<char*> env = childEnvironment(!runner.empty());
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), env.data());
    // Restored even when the start failed; otherwise later runs on all processors would stay on
    // one.
    if (narrow) sched_setaffinity(0, sizeof saved, &saved);
    posix_spawn_file_actions_destroy(&actions);
    // While this process holds a write end, the pipes never report their end and drain would wait
    // for the deadline.
    close(outPipe[1]);
    close(errPipe[1]);

    RunResult result;
    const bool finished = spawned == 0 && drain(outPipe[0], errPipe[0], result);
    close(outPipe[0]);
    close(errPipe[0]);
    const std::string started =
        argv[0] + (runner.empty() ? "" : " " + argv[1]) + " " + processorsName(processors);
    if (spawned != 0) {
        ADD_FAILURE() << started << " could not be started: " << std::strerror(spawned);
        return result;
    }
    // The kill comes before waitpid, which would otherwise block on a child that hangs.
    if (!finished) kill(pid, SIGKILL);
    int status = 0;
    const bool reaped = waitpid(pid, &status, 0) == pid;
    if (reaped && finished && WIFEXITED(status)) result.code = WEXITSTATUS(status);
    if (!runner.empty()) separateWine(result);
    if (isScannerAnswer(result)) return result;

    // The time limit is tested first: a child killed for it has also ended by a signal and would
    // be reported as such.
    const std::string ending = !finished ? "did not end within the time limit"
                               : reaped && WIFSIGNALED(status)
                                   ? "was ended by signal " + std::to_string(WTERMSIG(status))
                               : result.code >= 0 ? "exited with " + std::to_string(result.code)
                                                  : "could not be waited for";
    ADD_FAILURE() << started << " " << ending << ", with " << result.out.size()
                  << " bytes on standard output and " << result.err.size()
                  << " on standard error: not an answer of the scanner, whose start failed or "
                     "which something else ended. "
                  << (runner.empty()        ? std::string()
                      : result.wine.empty() ? std::string("Wine said nothing (") + kWineDebug + ")."
                                            : "Wine said:\n" + result.wine);
    return result;
}

Tree::Tree() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/pellisk-test-XXXXXX";
    _root = mkdtemp(pattern);
}

Tree::~Tree() {
    std::error_code ignored;
    // remove_all deletes links without following them, so their targets outside the tree stay. The
    // error code form keeps the destructor from throwing.
    fs::remove_all(_root, ignored);
}

void Tree::file(const std::string& relative, const std::string& bytes) {
    const fs::path path = _root / relative;
    fs::create_directories(path.parent_path());
    // Binary mode keeps line ends as given, and the temporary stream closes at the end of the
    // statement, before a run can read the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

void Tree::folder(const std::string& relative) { fs::create_directories(_root / relative); }

void Tree::link(const std::string& relative, const std::string& target) {
    fs::create_directories((_root / relative).parent_path());
    fs::create_symlink(target, _root / relative);
}

void Tree::fifo(const std::string& relative) {
    fs::create_directories((_root / relative).parent_path());
    // Nothing here opens the other end, so a plain blocking open for reading would wait until the
    // time limit.
    mkfifo((_root / relative).c_str(), 0644);
}

}  // namespace pellisk_test
