// Stand-in of the VM manager's native support library: the 13 C exports with the
// real signatures and memory rules (strings returned to the caller come from the C
// allocator, the version string stays ours), driven by a JSON configuration that
// the test writes and names in FAKE_TARNEL_FFI_CONFIG. Read at every call, so a test
// can change it between calls.
//
// Configuration (every member optional; a JSON null where a string is expected
// makes the export return a null pointer):
//   "server_address": "unix:/run/kestrovan.sock"
//   "cert", "key": PEM texts of get_cert_pair
//   "petnames": ["a", "b", ...]   generate_petname walks the list, then repeats its last
//   "settings_file": path of the client settings file (a JSON object of key to value)
//   "settings": {"client.primary-name": "primary", ...}   the valid keys and defaults
//   "valid_values": {"key": ["v1", "v2"]}   set_setting answers 2 for other values
//   "get_results", "set_results": {"key": {"code": 3, "text": "..."}}   forced answers
//   "human_readable_memory": {"1024": "1.0KiB"}, "memory_in_bytes": {"text": -7}   overrides
//   "mount_root": "/home/ubuntu"   default_mount_target is mount_root + "/" + base name
//   "uid", "gid", "default_id", "version"
//
// Like a library that brings its own allocator, this stand-in exports `malloc` and
// `free` (POSIX): they pass everything on to the process's C allocator, and `free` counts
// the strings handed out, so that tests can prove that each returned string is released
// exactly once and the version string never. On Windows the strings come from the COM task
// allocator, as the real library's do, and the caller releases them with CoTaskMemFree.
// The fake_tarnel_* exports are for tests only and have no counterpart in the real library.

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <objbase.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#ifdef _WIN32
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using json = nlohmann::ordered_json;

struct NativeKeyCertificatePair {
    char* certificate;
    char* key;
};

struct State {
    std::mutex mutex;
    std::set<void*> outstanding;  // returned to the caller, not yet released
    std::set<void*> released;     // released since they were returned
    long returned = 0;
    long releases = 0;
    long doubleReleases = 0;
    long versionReleases = 0;
    long petnameIndex = 0;
    std::string calls;
    std::string version;  // the version string: ours, never released
};

State& state() {
    static State instance;
    return instance;
}

json config() {
    const char* path = std::getenv("FAKE_TARNEL_FFI_CONFIG");
    if (!path) return json::object();
    std::ifstream in(path);
    if (!in) return json::object();
    try {
        json parsed = json::parse(in);
        return parsed.is_object() ? parsed : json::object();
    } catch (...) {
        return json::object();
    }
}

// The exports are called on the GUI's worker threads, where an exception would end the
// whole process: a configuration a test wrote in a shape the stand-in does not read
// (a text where a number belongs) answers as a failed call instead.
template <class T, class Body>
T guarded(T failed, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

void record(const std::string& call) {
    std::lock_guard lock(state().mutex);
    state().calls += call;
    state().calls += '\n';
}

// Memory the caller releases: the COM task allocator's on Windows, the C allocator's (as
// this library exports it) elsewhere.
void* allocateForCaller(size_t size) {
#ifdef _WIN32
    return CoTaskMemAlloc(size);
#else
    return std::malloc(size);
#endif
}

// A string for the caller.
char* give(const std::string& text) {
    char* copy = static_cast<char*>(allocateForCaller(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    std::lock_guard lock(state().mutex);
    state().outstanding.insert(copy);
    state().released.erase(copy);
    ++state().returned;
    return copy;
}

char* giveMember(const json& object, const char* name, const std::string& fallback) {
    if (!object.contains(name)) return give(fallback);
    const json& value = object[name];
    return value.is_string() ? give(value.get<std::string>()) : nullptr;
}

std::string settingsPath(const json& cfg) {
    return cfg.contains("settings_file") && cfg["settings_file"].is_string()
               ? cfg["settings_file"].get<std::string>()
               : std::string();
}

json readSettings(const json& cfg) {
    std::ifstream in(settingsPath(cfg));
    if (!in) return json::object();
    try {
        json stored = json::parse(in);
        return stored.is_object() ? stored : json::object();
    } catch (...) {
        return json::object();
    }
}

bool forced(const json& cfg, const char* table, const std::string& key, int32_t* code, char** out) {
    if (!cfg.contains(table) || !cfg[table].contains(key)) return false;
    const json& answer = cfg[table][key];
    *code = answer.value("code", 3);
    if (answer.contains("text"))
        *out = answer["text"].is_string() ? give(answer["text"].get<std::string>()) : nullptr;
    return true;
}

// What a caller must not read: touching it crashes at once.
char* const kPoison = reinterpret_cast<char*>(std::uintptr_t{1});

std::string baseName(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The ids of the user the VM manager's files belong to: this process's; Windows has no
// POSIX ids, so there the stand-in answers 1000 unless its configuration names others.
int32_t defaultUid() {
#ifdef _WIN32
    return 1000;
#else
    return int32_t(::getuid());
#endif
}

int32_t defaultGid() {
#ifdef _WIN32
    return 1000;
#else
    return int32_t(::getgid());
#endif
}

#ifndef _WIN32
using FreeFunction = void (*)(void*);
using MallocFunction = void* (*)(size_t);

MallocFunction cMalloc() {
    static MallocFunction function =
        reinterpret_cast<MallocFunction>(dlsym(RTLD_DEFAULT, "malloc"));
    return function;
}

FreeFunction cFree() {
    // The process's C allocator. This library is only ever loaded with dlopen (never
    // linked), so the default scope does not see the `free` below.
    static FreeFunction function = reinterpret_cast<FreeFunction>(dlsym(RTLD_DEFAULT, "free"));
    return function;
}
#endif

}  // namespace

FAKE_EXPORT char* get_server_address() {
    return guarded<char*>(nullptr, [&]() -> char* {
        record("get_server_address");
        return giveMember(config(), "server_address", "unix:/run/kestrovan/kestrovan_socket");
    });
}

FAKE_EXPORT NativeKeyCertificatePair get_cert_pair() {
    return guarded<NativeKeyCertificatePair>(
        NativeKeyCertificatePair{nullptr, nullptr}, [&]() -> NativeKeyCertificatePair {
            record("get_cert_pair");
            json cfg = config();
            return NativeKeyCertificatePair{
                giveMember(cfg, "cert", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n"),
                giveMember(cfg, "key", "-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n")};
        });
}

FAKE_EXPORT char* generate_petname() {
    return guarded<char*>(nullptr, [&]() -> char* {
        record("generate_petname");
        json cfg = config();
        if (!cfg.contains("petnames") || !cfg["petnames"].is_array() || cfg["petnames"].empty()) {
            return give("steady-otter");
        }
        const json& names = cfg["petnames"];
        long index;
        {
            std::lock_guard lock(state().mutex);
            index = std::min<long>(state().petnameIndex++, long(names.size()) - 1);
        }
        const json& name = names[size_t(index)];
        return name.is_string() ? give(name.get<std::string>()) : nullptr;
    });
}

FAKE_EXPORT char* settings_file() {
    return guarded<char*>(nullptr, [&]() -> char* {
        record("settings_file");
        return giveMember(config(), "settings_file", "/etc/kestrovan/client.json");
    });
}

FAKE_EXPORT int32_t get_setting(char* key, char** out) {
    return guarded<int32_t>(int32_t{3}, [&]() -> int32_t {
        std::string name = key;
        record("get_setting " + name);
        json cfg = config();
        int32_t code = 0;
        if (forced(cfg, "get_results", name, &code, out)) return code;
        json defaults = cfg.value("settings", json::object());
        if (!defaults.contains(name)) {
            *out = kPoison;  // the caller reads nothing on "key not found"
            return 1;
        }
        json stored = readSettings(cfg);
        const json& value = stored.contains(name) ? stored[name] : defaults[name];
        *out = give(value.is_string() ? value.get<std::string>() : value.dump());
        return 0;
    });
}

FAKE_EXPORT int32_t set_setting(char* key, char* value, char** out) {
    return guarded<int32_t>(int32_t{3}, [&]() -> int32_t {
        std::string name = key;
        std::string text = value;
        record("set_setting " + name + "=" + text);
        json cfg = config();
        int32_t code = 0;
        if (forced(cfg, "set_results", name, &code, out)) return code;
        json defaults = cfg.value("settings", json::object());
        if (!defaults.contains(name)) {
            *out = kPoison;
            return 1;
        }
        if (cfg.contains("valid_values") && cfg["valid_values"].contains(name)) {
            bool valid = false;
            for (const json& allowed : cfg["valid_values"][name]) valid = valid || allowed == text;
            if (!valid) {
                *out = give("Invalid value for " + name + ": " + text);
                return 2;
            }
        }
        json stored = readSettings(cfg);
        stored[name] = text;
        std::ofstream(settingsPath(cfg)) << stored.dump(2);
        return 0;
    });
}

FAKE_EXPORT char* human_readable_memory(long long bytes) {
    return guarded<char*>(nullptr, [&]() -> char* {
        record("human_readable_memory " + std::to_string(bytes));
        json cfg = config();
        std::string key = std::to_string(bytes);
        if (cfg.contains("human_readable_memory") && cfg["human_readable_memory"].contains(key)) {
            const json& value = cfg["human_readable_memory"][key];
            return value.is_string() ? give(value.get<std::string>()) : nullptr;
        }
        static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
        double size = double(bytes);
        int unit = 0;
        while (size >= 1024.0 && unit < 5) {
            size /= 1024.0;
            ++unit;
        }
        std::ostringstream text;
        if (unit == 0) {
            text << bytes << "B";
        } else {
            text.setf(std::ios::fixed);
            text.precision(1);
            text << size << units[unit];
        }
        return give(text.str());
    });
}

FAKE_EXPORT long long memory_in_bytes(char* text) {
    return guarded<long long>(-1LL, [&]() -> long long {
        std::string input = text;
        record("memory_in_bytes " + input);
        json cfg = config();
        if (cfg.contains("memory_in_bytes") && cfg["memory_in_bytes"].contains(input)) {
            return cfg["memory_in_bytes"][input].get<long long>();
        }
        size_t used = 0;
        double number = 0;
        try {
            number = std::stod(input, &used);
        } catch (...) {
            return -1;
        }
        if (number < 0) return -1;
        std::string unit = input.substr(used);
        for (char& c : unit) c = char(std::tolower(static_cast<unsigned char>(c)));
        double factor;
        if (unit.empty() || unit == "b")
            factor = 1;
        else if (unit == "k" || unit == "kb" || unit == "kib")
            factor = 1024.0;
        else if (unit == "m" || unit == "mb" || unit == "mib")
            factor = 1024.0 * 1024;
        else if (unit == "g" || unit == "gb" || unit == "gib")
            factor = 1024.0 * 1024 * 1024;
        else
            return -1;
        return static_cast<long long>(number * factor);
    });
}

FAKE_EXPORT char* default_mount_target(char* source) {
    return guarded<char*>(nullptr, [&]() -> char* {
        std::string path = source;
        record("default_mount_target " + path);
        json cfg = config();
        if (cfg.contains("mount_root") && cfg["mount_root"].is_null()) return nullptr;
        return give(cfg.value("mount_root", std::string("/home/ubuntu")) + "/" + baseName(path));
    });
}

FAKE_EXPORT int32_t uid() {
    return guarded<int32_t>(int32_t{-1}, [&]() -> int32_t {
        record("uid");
        return config().value("uid", defaultUid());
    });
}

FAKE_EXPORT int32_t gid() {
    return guarded<int32_t>(int32_t{-1}, [&]() -> int32_t {
        record("gid");
        return config().value("gid", defaultGid());
    });
}

#ifndef FAKE_TARNEL_WITHOUT_DEFAULT_ID  // the variant that lacks an export
FAKE_EXPORT int32_t default_id() {
    return guarded<int32_t>(int32_t{-1}, [&]() -> int32_t {
        record("default_id");
        return config().value("default_id", int32_t{1000});
    });
}
#endif

FAKE_EXPORT char* kestrovan_version() {
    return guarded<char*>(nullptr, [&]() -> char* {
        record("kestrovan_version");
        json cfg = config();
        if (cfg.contains("version") && cfg["version"].is_null()) return nullptr;
        std::lock_guard lock(state().mutex);
        // Kept in place while the text stays the same, as a library's static would be.
        std::string version = cfg.value("version", std::string("1.15.0+win"));
        if (state().version != version) state().version = version;
        return state().version.data();
    });
}

#ifndef _WIN32
// The allocator as callers find it through this library's handle: argument strings
// and out cells come from this `malloc`, so that an address reused after a release is
// not taken for a second release of the string that lived there before.
FAKE_EXPORT void* malloc(size_t size) noexcept {
    void* pointer = cMalloc()(size);
    std::lock_guard lock(state().mutex);
    state().released.erase(pointer);
    return pointer;
}

FAKE_EXPORT void free(void* pointer) noexcept {
    {
        std::lock_guard lock(state().mutex);
        State& s = state();
        if (pointer && pointer == static_cast<void*>(s.version.data())) {
            ++s.versionReleases;
            return;  // not ours to free: keep the process alive for the test to report it
        }
        if (s.outstanding.erase(pointer)) {
            ++s.releases;
            s.released.insert(pointer);
        } else if (pointer && s.released.count(pointer)) {
            ++s.doubleReleases;
            return;
        }
    }
    cFree()(pointer);
}
#endif

// --- diagnostics for tests (no counterpart in the real library) ---

FAKE_EXPORT long fake_tarnel_returned_count() {
    std::lock_guard lock(state().mutex);
    return state().returned;
}

FAKE_EXPORT long fake_tarnel_release_count() {
    std::lock_guard lock(state().mutex);
    return state().releases;
}

FAKE_EXPORT long fake_tarnel_outstanding_count() {
    std::lock_guard lock(state().mutex);
    return long(state().outstanding.size());
}

FAKE_EXPORT long fake_tarnel_double_release_count() {
    std::lock_guard lock(state().mutex);
    return state().doubleReleases;
}

FAKE_EXPORT long fake_tarnel_version_release_count() {
    std::lock_guard lock(state().mutex);
    return state().versionReleases;
}

// The calls since the last reset, one per line ("get_setting client.primary-name").
// The text stays valid until the next call of a fake_tarnel_* function.
FAKE_EXPORT const char* fake_tarnel_calls() {
    std::lock_guard lock(state().mutex);
    static std::string copy;
    copy = state().calls;
    return copy.c_str();
}

FAKE_EXPORT void fake_tarnel_reset() {
    std::lock_guard lock(state().mutex);
    State& s = state();
    s.outstanding.clear();
    s.released.clear();
    s.returned = s.releases = s.doubleReleases = s.versionReleases = s.petnameIndex = 0;
    s.calls.clear();
}
