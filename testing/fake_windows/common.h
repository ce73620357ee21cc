#pragma once

// Shared pieces of the Windows stand-ins: the state folder the test hands over in
// FAKE_WINDOWS_STATE, the call log, the test's rules and the process registry.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fake {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Args = std::vector<std::string>;

// The state folder; the stand-ins refuse to run without one.
fs::path stateDir();

// The machine's registry, {"HKLM\\<key>": {"<name>": "<value>"}}, inside the machine's
// Windows folder (<state>/Windows, the SystemRoot the client is given) where the node client
// reads its install records: what `reg add` and the installers write there, the client's next
// check sees.
inline const fs::path kRegistry = "Windows/System32/config/registry.json";
// Where an installer puts its programs: install.json's {"binDir": …}, none when not given.
std::optional<fs::path> installFolder();

// Appends {"tool","args","cwd","env","pid","startedMs"} as one line to calls.jsonl.
void recordCall(const std::string& tool, const Args& args);

// The first rule of rules.json whose "tool" equals `tool` and whose "args" (when
// given) is a prefix of `args`. Rules: {"tool", "args", "delayMs", "hang", "exitCode",
// "stdout", "stderr", "continue", "barrier", "barrierCount"}; "continue" runs the default
// behaviour after the delay; a barrier holds each call until that many calls reached it.
std::optional<Json> matchingRule(const std::string& tool, const Args& args);

// Applies a rule; returns the exit code when the rule decided the outcome.
std::optional<int> applyRule(const std::string& tool, const Json& rule);

// JSON files of the state folder, read and written under one lock.
Json readJson(const fs::path& relative, Json fallback);
void writeJson(const fs::path& relative, const Json& value);
// Runs `change` on the file's content under the state lock and writes it back.
template <class F>
void updateJson(const fs::path& relative, Json fallback, F change);
void lockState();
void unlockState();

// procs/<pid> holds the image name of a long-running stand-in.
void registerProcess(const std::string& image);
struct RunningProcess {
    int pid;
    std::string image;
};
// Registered processes that are still alive (zombies excluded).
std::vector<RunningProcess> runningProcesses();
void forgetProcess(int pid);

// Runs until killed, or until the state folder has gone.
[[noreturn]] void runForever(const std::string& image);

std::string lower(std::string text);
bool equalsIgnoreCase(const std::string& a, const std::string& b);
void sleepMs(long ms);
// Searches PATH for `name`, also with ".exe" and ".bat" appended.
std::optional<fs::path> findOnPath(const std::string& name);
// Replaces this process with `program` (searched on PATH when it has no slash).
[[noreturn]] void execProgram(const std::string& program, const Args& args);

template <class F>
void updateJson(const fs::path& relative, Json fallback, F change) {
    lockState();
    Json value = readJson(relative, std::move(fallback));
    change(value);
    writeJson(relative, value);
    unlockState();
}

}  // namespace fake
