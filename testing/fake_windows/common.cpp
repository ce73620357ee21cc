/*
 * Gives separate, mostly short-lived processes one common world, kept as files in the state
 * folder. A call is logged first, then compared with the test's rules, and a matching rule either
 * decides the outcome or lets the tool's own behaviour follow. readJson() and writeJson() take no
 * lock themselves; a read-change-write sequence has to stand between lockState() and
 * unlockState(), as updateJson() does it. Long-running processes leave a file named by their pid,
 * which later calls check against the live processes.
 */
#include "common.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace fake {

fs::path stateDir() {
    const char* dir = std::getenv("FAKE_WINDOWS_STATE");
    if (!dir || !*dir) {
        std::cerr << "fake_windows: FAKE_WINDOWS_STATE is not set\n";
        std::exit(250);
    }
    return fs::path(dir);
}

void recordCall(const std::string& tool, const Args& args) {
    Json env = Json::object();
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string pair(*entry);
        // Split at the first equals sign, so "A=b=c" is stored as A with the value "b=c".
        const auto eq = pair.find('=');
        if (eq == std::string::npos) continue;
        env[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    std::error_code ec;
    Json line = {{"tool", tool},
                 {"args", args},
                 {"cwd", fs::current_path(ec).string()},
                 {"env", env},
                 {"pid", static_cast<int>(getpid())},
                 {"startedMs", std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count()}};
    // Without indentation, and with line breaks in strings escaped, a call stays on one line.
    // Bytes that are no valid UTF-8 are replaced, since dump() would otherwise throw on them.
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    // Append mode and the file lock keep the lines of parallel calls apart; closing the descriptor
    // releases the lock. If the log can't be opened, the call goes on unrecorded.
    const int fd =
        ::open((stateDir() / "calls.jsonl").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return;
    ::flock(fd, LOCK_EX);
    [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// The first match wins, so a narrow rule has to stand before a general one for the same tool. A
// rule without "args" matches every call of its tool.
std::optional<Json> matchingRule(const std::string& tool, const Args& args) {
    const Json rules = readJson("rules.json", Json::array());
    for (const Json& rule : rules) {
        if (rule.value("tool", std::string()) != tool) continue;
        if (rule.contains("args")) {
            const auto& prefix = rule["args"];
            // A prefix longer than the call can't match, and skipping it here keeps args[i] below
            // in range.
            if (prefix.size() > args.size()) continue;
            bool same = true;
            for (size_t i = 0; i < prefix.size(); ++i)
                same = same && prefix[i].get<std::string>() == args[i];
            if (!same) continue;
        }
        return rule;
    }
    return std::nullopt;
}

namespace {

// Waits until `count` calls have reached the barrier `name` (at most 20 s), so a test
// can tell calls that run side by side from calls that run one after the other.
void waitAtBarrier(const std::string& name, size_t count) {
    // Each arrival leaves a file named by its pid, and the number of files is the number of
    // arrivals. The files are not removed here, so a barrier once reached lets later calls
    // straight through.
    const fs::path folder = stateDir() / "barriers" / name;
    std::error_code created;
    fs::create_directories(folder, created);
    std::ofstream(folder / std::to_string(getpid())) << "";
    // Running out of time is no error: the call simply goes on.
    for (int waited = 0; waited < 20000; waited += 5) {
        std::error_code ec;
        size_t arrived = 0;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec))
            ++arrived;
        if (arrived >= count) return;
        sleepMs(5);
    }
}

}  // namespace

// No value means that the rule only held the call up, and runTool() continues with the tool's
// built-in behaviour.
std::optional<int> applyRule(const std::string& tool, const Json& rule) {
    if (rule.value("readsStdin", false)) {
        // As PsExec and PowerShell do: read standard input to its end first, and say
        // how much came.
        std::string input((std::istreambuf_iterator<char>(std::cin)),
                          std::istreambuf_iterator<char>());
        std::cout << "stdin: " << input.size() << " bytes\n" << std::flush;
    }
    // Does not return, so the rule's remaining fields have no effect.
    if (rule.value("hang", false)) runForever(tool);
    if (rule.contains("barrier"))
        waitAtBarrier(rule["barrier"].get<std::string>(), rule.value("barrierCount", 1u));
    // The delay comes after the barrier, so it counts from the moment the call is let through.
    sleepMs(rule.value("delayMs", 0L));
    if (rule.value("continue", false)) return std::nullopt;
    std::cout << rule.value("stdout", std::string());
    // Bytes that are no UTF-8 (a console code page's text), as hexadecimal digits.
    const std::string hex = rule.value("stdoutHex", std::string());
    // Two digits make one byte: "83e4" writes 0x83 and 0xE4. A single digit left at the end is
    // ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        std::cout << static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    std::cout << std::flush;
    std::cerr << rule.value("stderr", std::string()) << std::flush;
    return rule.value("exitCode", 0);
}

namespace {
// The descriptor that holds the state lock, or -1. The lock does not nest: a second lockState()
// before unlockState() would open the file anew and wait for this process's own lock.
int lockFd = -1;
}

// Locks a file of its own because writeJson() replaces the data files by renaming; a lock on a
// data file would stay with the replaced one.
void lockState() {
    lockFd = ::open((stateDir() / ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
}

void unlockState() {
    if (lockFd >= 0) ::close(lockFd);
    lockFd = -1;
}

std::optional<fs::path> installFolder() {
    const std::string folder =
        readJson("install.json", Json::object()).value("binDir", std::string());
    if (folder.empty()) return std::nullopt;
    return fs::path(folder);
}

Json readJson(const fs::path& relative, Json fallback) {
    std::ifstream in(stateDir() / relative);
    if (!in) return fallback;
    std::stringstream text;
    text << in.rdbuf();
    Json value = Json::parse(text.str(), nullptr, false);
    // Malformed content gives the fallback just as a missing file does, so callers can't tell the
    // two apart.
    return value.is_discarded() ? fallback : value;
}

void writeJson(const fs::path& relative, const Json& value) {
    // A state folder that has gone (its test ended while this call ran) takes no writes:
    // the write is dropped rather than thrown.
    const fs::path target = stateDir() / relative;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // Written beside the target so that the rename stays within one file system and readers find
    // either the old content or the new, never half of it. The pid keeps the temporary files of
    // parallel processes apart.
    const fs::path temp = target.string() + ".tmp" + std::to_string(getpid());
    {
        // The enclosing block closes the stream, and so writes out its buffer, before the rename.
        std::ofstream out(temp);
        if (!out) return;
        out << value.dump(2);
    }
    fs::rename(temp, target, ec);
    if (ec) fs::remove(temp, ec);
}

void registerProcess(const std::string& image) {
    std::error_code ec;
    fs::create_directories(stateDir() / "procs", ec);
    std::ofstream(stateDir() / "procs" / std::to_string(getpid())) << image;
}

namespace {
bool alive(int pid) {
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    if (::kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // A killed process that its parent has not yet collected still answers signal 0, so its state
    // is checked too. The state letter stands two characters after the last closing parenthesis;
    // searching from the end copes with names such as "(a) b)". An unreadable stat file counts as
    // alive.
    const auto close = content.rfind(')');
    return close == std::string::npos || close + 2 >= content.size() || content[close + 2] != 'Z';
}
}  // namespace

std::vector<RunningProcess> runningProcesses() {
    std::vector<RunningProcess> list;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(stateDir() / "procs", ec)) {
        const int pid = std::atoi(entry.path().filename().c_str());
        // Names that are no number become 0 and are skipped; kill() would take 0 or a negative
        // value as a process group. Files of ended processes are passed over, not deleted.
        if (pid <= 0 || !alive(pid)) continue;
        std::ifstream in(entry.path());
        std::string image;
        std::getline(in, image);
        list.push_back({pid, image});
    }
    // Directory order is unspecified; sorting gives callers a stable list.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return list;
}

void forgetProcess(int pid) {
    std::error_code ec;
    fs::remove(stateDir() / "procs" / std::to_string(pid), ec);
}

void runForever(const std::string& image) {
    registerProcess(image);
    // A stand-in outlives the client that started it, as the real programs do, but not the
    // test that owns it: it ends once that test's state folder has gone.
    for (;;) {
        if (!fs::exists(stateDir())) std::exit(0);
        sleepMs(100);
    }
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because tolower() is undefined for negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool equalsIgnoreCase(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

void sleepMs(long ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::optional<fs::path> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        // All suffixes are tried in one folder before the next, so "net.bat" in an earlier folder
        // wins over a plain "net" in a later one.
        for (const std::string& suffix :
             {std::string(), std::string(".exe"), std::string(".bat")}) {
            const fs::path candidate = fs::path(dir) / (name + suffix);
            if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

void execProgram(const std::string& program, const Args& args) {
    std::string resolved = program;
    if (program.find('/') == std::string::npos) {
        if (auto found = findOnPath(program)) resolved = found->string();
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // execv() discards this process's memory, and unflushed output would go with it.
    std::cout << std::flush;
    ::execv(resolved.c_str(), argv.data());
    // Reached only when execv() failed, since it does not return on success.
    std::cerr << "'" << program << "' is not recognized as an internal or external command,\n"
              << "operable program or batch file.\n";
    std::exit(9009);
}

}  // namespace fake
