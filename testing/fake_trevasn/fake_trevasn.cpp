// Stand-in of the storage node library: exactly the two C exports `JSONCall` and
// `FreeCString`, with the real memory rules (every reply text comes from this library's
// C allocator and must come back through FreeCString, once), answering every method the
// node client uses over a JSON state folder that the test names in FAKE_TREVASN_STATE.
// See README.md for the files of that folder and the rules a test can set.

#include <openssl/evp.h>
#include <toml++/toml.h>
#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#define TREVASN_EXPORT extern "C" __declspec(dllexport)
#else
#define TREVASN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const char* const kStateVariable = "FAKE_TREVASN_STATE";

// --- the state folder -------------------------------------------------------------

fs::path stateDir() {
    const char* dir = std::getenv(kStateVariable);
    return dir ? fs::path(dir) : fs::path();
}

Json readJson(const fs::path& path, Json fallback) {
    std::ifstream in(path);
    if (!in) return fallback;
    try {
        return Json::parse(in);
    } catch (...) {
        return fallback;
    }
}

// Nothing here throws: the library is called on the client's worker thread, where an
// exception would end the whole process. A folder that is gone (its test has ended while
// a call was still running) takes no writes, and the write is dropped.
void writeFile(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << text;
    }
    std::error_code ignored;
    fs::rename(temporary, path, ignored);
    if (ignored) fs::remove(temporary, ignored);
}

void writeJson(const fs::path& path, const Json& value) { writeFile(path, value.dump(2)); }

// Held while the state files are read and changed: a demo may run two programs on one folder.
#ifdef _WIN32
class StateLock {
public:
    explicit StateLock(const fs::path& dir)
        : _file(CreateFileW((dir / "lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (_file != INVALID_HANDLE_VALUE)
            LockFileEx(_file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &_range);
    }
    ~StateLock() {
        if (_file != INVALID_HANDLE_VALUE) CloseHandle(_file);
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    OVERLAPPED _range{};
    HANDLE _file;
};

long threadId() { return static_cast<long>(GetCurrentThreadId()); }
#else
class StateLock {
public:
    explicit StateLock(const fs::path& dir)
        : _fd(::open((dir / "lock").c_str(), O_CREAT | O_RDWR, 0644)) {
        if (_fd >= 0) ::flock(_fd, LOCK_EX);
    }
    ~StateLock() {
        if (_fd >= 0) ::close(_fd);
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int _fd;
};

long threadId() { return static_cast<long>(::syscall(SYS_gettid)); }
#endif

// --- the strings handed out ---------------------------------------------------------

struct Counts {
    long handedOut = 0;
    long givenBack = 0;
    long givenBackTwice = 0;
    long unknown = 0;
};

std::mutex memoryMutex;
std::set<void*> outstanding;               // handed out, not yet given back
std::set<void*> givenBackOnce;             // given back since they were handed out
std::map<void*, std::string> ownerFolder;  // the state folder of each string
std::map<std::string, Counts> countsByFolder;

void writeCounts(const std::string& folder) {
    if (folder.empty()) return;
    const Counts& counts = countsByFolder[folder];
    long open = 0;
    for (void* pointer : outstanding) open += ownerFolder[pointer] == folder ? 1 : 0;
    writeJson(fs::path(folder) / "memory.json", Json{{"handedOut", counts.handedOut},
                                                     {"givenBack", counts.givenBack},
                                                     {"givenBackTwice", counts.givenBackTwice},
                                                     {"unknown", counts.unknown},
                                                     {"outstanding", open}});
}

char* handOut(const std::string& bytes) {
    char* text = static_cast<char*>(std::malloc(bytes.size() + 1));
    std::memcpy(text, bytes.data(), bytes.size());
    text[bytes.size()] = '\0';
    std::lock_guard lock(memoryMutex);
    const std::string folder = stateDir().string();
    outstanding.insert(text);
    givenBackOnce.erase(text);  // an address the allocator hands out again
    ownerFolder[text] = folder;
    ++countsByFolder[folder].handedOut;
    writeCounts(folder);
    return text;
}

#ifndef FAKE_TREVASN_WITHOUT_FREE
void giveBack(char* text) {
    std::lock_guard lock(memoryMutex);
    if (outstanding.erase(text)) {
        const std::string folder = ownerFolder[text];
        ++countsByFolder[folder].givenBack;
        givenBackOnce.insert(text);
        std::free(text);
        writeCounts(folder);
        return;
    }
    // Freed already, or never ours: counted, never freed again.
    const std::string folder = givenBackOnce.count(text) ? ownerFolder[text] : stateDir().string();
    if (givenBackOnce.count(text)) {
        ++countsByFolder[folder].givenBackTwice;
    } else {
        ++countsByFolder[folder].unknown;
    }
    writeCounts(folder);
}
#endif

// --- replies ---------------------------------------------------------------------

std::string reply(int code, const std::string& msg, const Json* data = nullptr) {
    Json out{{"code", code}, {"msg", msg}};
    // "data" travels as JSON text inside the reply.
    if (data) out["data"] = data->dump();
    return out.dump();
}

std::string ok(const Json& data) { return reply(0, "success", &data); }
std::string ok() { return reply(0, "success"); }

std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string text(const Json& params, const char* key) {
    const auto it = params.find(key);
    return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// --- the daemon -------------------------------------------------------------------

// The daemon's flags follow a start or a stop a few "state" calls later, as a real daemon
// takes its time: rules "daemon" {"runningAfterPolls", "onlineAfterPolls",
// "offlineAfterPolls", "stoppedAfterPolls", "neverOnline", "errMsg"}.
void advanceDaemon(Json& daemon, const Json& behaviour) {
    if (!daemon.contains("transition")) return;
    Json& transition = daemon["transition"];
    const long polls = transition.value("polls", 0L) + 1;
    transition["polls"] = polls;
    if (transition.value("kind", "") == "start") {
        daemon["running"] = polls >= behaviour.value("runningAfterPolls", 1L);
        daemon["online"] = !behaviour.value("neverOnline", false) &&
                           polls >= behaviour.value("onlineAfterPolls", 2L);
        if (daemon["running"] == true &&
            (daemon["online"] == true || behaviour.value("neverOnline", false))) {
            daemon.erase("transition");
        }
    } else {
        if (polls >= behaviour.value("offlineAfterPolls", 2L)) daemon["online"] = false;
        if (polls >= behaviour.value("stoppedAfterPolls", 2L)) daemon["running"] = false;
        if (daemon["online"] == false && daemon["running"] == false) daemon.erase("transition");
    }
}

void beginTransition(Json& daemon, const char* kind) {
    daemon["transition"] = Json{{"kind", kind}, {"polls", 0}};
}

// The repository's configuration with `incoming` merged over it, table by table; a node
// that has no token yet gets one, as the real library registers a new node.
std::string mergeConfig(const fs::path& repo, const std::string& incoming, const Json& behaviour,
                        int& code, std::string& message) {
    toml::table merged;
    try {
        if (fs::exists(repo / "config.toml"))
            merged = toml::parse_file((repo / "config.toml").string());
        const toml::table update = toml::parse(incoming);
        for (const auto& [section, values] : update) {
            if (const auto* table = values.as_table()) {
                if (!merged.contains(section) || !merged[section].is_table())
                    merged.insert_or_assign(section, toml::table{});
                toml::table& target = *merged[section].as_table();
                for (const auto& [key, value] : *table) target.insert_or_assign(key, value);
            } else {
                merged.insert_or_assign(section, values);
            }
        }
    } catch (const toml::parse_error& error) {
        code = -992;
        message = std::string("config invalid: ") + std::string(error.description());
        return {};
    }
    const auto* token = merged["Basic"]["Token"].as_string();
    if (!token || token->get().empty()) {
        const std::string nodeId =
            behaviour.value("nodeId", "node-" + sha256Hex(repo.string()).substr(0, 12));
        const std::string areaId = behaviour.value("areaId", "area-1");
        if (!merged.contains("Basic") || !merged["Basic"].is_table())
            merged.insert_or_assign("Basic", toml::table{});
        merged["Basic"].as_table()->insert_or_assign(
            "Token", base64(Json{{"node_id", nodeId}, {"area_id", areaId}}.dump()));
    }
    std::ostringstream out;
    out << merged;
    code = 0;
    return out.str();
}

// --- the methods ------------------------------------------------------------------

std::string runMethod(const std::string& method, const Json& params, const fs::path& dir,
                      const Json& rules, const Json& rule) {
    const Json behaviour = rules.value("daemon", Json::object());
    Json daemon = readJson(dir / "daemon.json", Json{{"running", false}, {"online", false}});
    const auto save = [&] { writeJson(dir / "daemon.json", daemon); };
    const bool failing = rule.value("fail", false);

    if (method == "state") {
        advanceDaemon(daemon, behaviour);
        save();
        const bool started = daemon.value("running", false);
        return ok(Json{{"running", daemon["running"]},
                       {"online", daemon["online"]},
                       {"errMsg", started ? behaviour.value("errMsg", "") : ""}});
    }
    if (method == "startDaemon") {
        const fs::path repo = text(params, "repoPath");
        if (failing) return reply(-978, "daemon start failed");
        if (repo.empty() || !fs::is_directory(repo))
            return reply(-998, "repo path invalid: " + repo.string());
        if (daemon.value("running", false) && !daemon.contains("transition"))
            return reply(-980, "daemon already start");
        const std::string logPath = text(params, "logPath");
        if (!logPath.empty()) {
            std::ofstream log(logPath, std::ios::app);
            log << "daemon starting, locator " << text(params, "locatorURL") << "\n";
        }
        beginTransition(daemon, "start");
        save();
        return ok();
    }
    if (method == "stopDaemon") {
        if (failing) return reply(-976, "daemon stop failed");
        if (!daemon.value("running", false) && !daemon.contains("transition"))
            return reply(-977, "daemon is stopped");
        beginTransition(daemon, "stop");
        save();
        return ok();
    }
    if (method == "restart") {
        if (failing) return reply(-986, "edge restart failed");
        if (!daemon.value("running", false)) return reply(-977, "daemon is stopped");
        daemon["online"] = false;
        beginTransition(daemon, "start");
        save();
        return ok();
    }
    if (method == "sign") {
        const fs::path repo = text(params, "repoPath");
        const std::string hash = text(params, "hash");
        if (failing) return reply(-993, "private key error");
        if (repo.empty() || !fs::is_directory(repo))
            return reply(-998, "repo path invalid: " + repo.string());
        if (hash.empty()) return reply(-995, "sign hash empty");
        return ok(Json{{"signature", sha256Hex(repo.string() + "\n" + hash)}});
    }
    if (method == "mergeConfig") {
        const fs::path repo = text(params, "repoPath");
        if (failing) return reply(-989, "config file permission error");
        if (repo.empty() || !fs::is_directory(repo))
            return reply(-998, "repo path invalid: " + repo.string());
        int code = 0;
        std::string message;
        const std::string merged =
            mergeConfig(repo, text(params, "config"), behaviour, code, message);
        if (code != 0) return reply(code, message);
        writeFile(repo / "config.toml", merged);
        return ok();
    }
    if (method == "downloadFile") {
        const std::string cid = text(params, "cid");
        const std::string path = text(params, "download_path");
        if (failing || cid.empty() || path.empty()) return reply(-988, "download file failed");
        Json downloads = daemon.value("downloads", Json::object());
        downloads[path] = Json{{"cid", cid},
                               {"status", "downloading"},
                               {"total_size", behaviour.value("downloadSize", 3 * 4096L)},
                               {"done_size", 0}};
        daemon["downloads"] = downloads;
        writeFile(path, "");
        save();
        return ok();
    }
    if (method == "downloadProgress" || method == "downloadCancel") {
        const std::string path = text(params, "file_path");
        Json downloads = daemon.value("downloads", Json::object());
        if (!downloads.contains(path)) return reply(-988, "no download of " + path);
        Json& download = downloads[path];
        if (method == "downloadCancel") {
            download["status"] = "failed";
            std::error_code ignored;
            fs::remove(path, ignored);
        } else if (download["status"] == "downloading") {
            // Each look moves the download on by a third, writing its bytes.
            const long total = download["total_size"].get<long>();
            const long done = std::min(total, download["done_size"].get<long>() + (total + 2) / 3);
            std::string bytes;
            const std::string cid = download["cid"].get<std::string>();
            while (static_cast<long>(bytes.size()) < done) bytes += cid;
            bytes.resize(static_cast<size_t>(done));
            writeFile(path, bytes);
            download["done_size"] = done;
            if (done == total) download["status"] = "successed";
        }
        const Json progress{{"status", download["status"]},
                            {"total_size", download["total_size"]},
                            {"done_size", download["done_size"]}};
        daemon["downloads"] = downloads;
        save();
        return method == "downloadCancel" ? ok() : ok(progress);
    }
    if (method == "reqFreeUpDisk") {
        if (!daemon.value("running", false)) return reply(-982, "please start edge service first");
        const long now = static_cast<long>(std::time(nullptr));
        if (daemon.contains("freeUp") && now - daemon["freeUp"].value("startedAt", 0L) < 86400) {
            return reply(
                -982,
                "request free up disk error Less than 1 days have passed since the last release");
        }
        daemon["freeUp"] =
            Json{{"size", params.value("size", 0L)}, {"startedAt", now}, {"looksLeft", 2}};
        save();
        return ok();
    }
    if (method == "stateFreeUpDisk") {
        if (!daemon.contains("freeUp")) return ok(Json{{"nextTime", 0}});
        Json& freeUp = daemon["freeUp"];
        const long left = freeUp.value("looksLeft", 0L);
        if (left > 0) {
            freeUp["looksLeft"] = left - 1;
            save();
            return reply(-983, "free up disk in progress");
        }
        return ok(Json{{"nextTime", freeUp.value("startedAt", 0L) + 86400}});
    }
    return reply(-997, "unknown method " + method);
}

// The rule for this call of `method`: rules[method] is one rule for every call, or a list
// whose n-th entry is the rule of the n-th call (none after its end).
Json ruleFor(const Json& rules, const std::string& method, long callIndex) {
    const auto it = rules.find(method);
    if (it == rules.end()) return Json::object();
    if (it->is_array())
        return callIndex < static_cast<long>(it->size()) ? (*it)[static_cast<size_t>(callIndex)]
                                                         : Json::object();
    return *it;
}

void stall(const Json& rule, const fs::path& dir) {
    if (rule.contains("stallSeconds")) {
        std::this_thread::sleep_for(
            std::chrono::duration<double>(rule["stallSeconds"].get<double>()));
    }
    if (rule.contains("stallUntil")) {
        // Until the test releases the call, or its folder is gone with the test.
        const fs::path release = dir / rule["stallUntil"].get<std::string>();
        std::error_code ec;
        while (!fs::exists(release, ec) && fs::is_directory(dir, ec))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The reply for a request that the stand-in itself could not handle.
std::string standInFailure(const char* what) {
    return reply(-997, std::string("the storage library stand-in failed: ") + what);
}

char* jsonCall(char* request);

}  // namespace

// One request: a NUL-terminated UTF-8 JSON text {"method", "JSONParams"}, where
// "JSONParams" is the parameter object as JSON text (or the empty text). The reply comes
// from this library's allocator; give it back with FreeCString. Never throws.
TREVASN_EXPORT char* JSONCall(char* request) {
    try {
        return jsonCall(request);
    } catch (const std::exception& error) {
        return handOut(standInFailure(error.what()));
    } catch (...) {
        return handOut(standInFailure("unknown error"));
    }
}

namespace {

char* jsonCall(char* request) {
    const fs::path dir = stateDir();
    if (dir.empty()) return handOut(reply(-997, std::string(kStateVariable) + " is not set"));
    const std::string requestText = request ? request : "";

    std::string method;
    Json params = Json::object();
    Json paramsRecord;
    try {
        const Json envelope = Json::parse(requestText);
        method = envelope.at("method").get<std::string>();
        const std::string paramsText = envelope.at("JSONParams").get<std::string>();
        paramsRecord = paramsText;
        if (!paramsText.empty()) {
            params = Json::parse(paramsText);
            paramsRecord = params;
        }
    } catch (const std::exception& error) {
        return handOut(reply(-997, std::string("request invalid: ") + error.what()));
    }

    Json rules;
    Json rule;
    {
        StateLock lock(dir);
        rules = readJson(dir / "rules.json", Json::object());
        Json counts = readJson(dir / "counts.json", Json::object());
        const long index = counts.value(method, 0L);
        counts[method] = index + 1;
        writeJson(dir / "counts.json", counts);
        rule = ruleFor(rules, method, index);
        std::ofstream calls(dir / "calls.jsonl", std::ios::app);
        calls << Json{{"method", method},
                      {"params", paramsRecord},
                      {"request", requestText},
                      {"thread", threadId()}}
                     .dump(-1, ' ', false, Json::error_handler_t::replace)
              << "\n";
    }

    stall(rule, dir);
    if (rule.value("null", false)) return nullptr;
    if (rule.value("invalidUtf8", false))
        return handOut(std::string("{\"code\":0,\"msg\":\"\xff\xfe\"}"));
    if (rule.contains("raw")) return handOut(rule["raw"].get<std::string>());
    if (rule.contains("code")) {
        const Json* data = rule.contains("data") ? &rule["data"] : nullptr;
        return handOut(reply(rule["code"].get<int>(), rule.value("msg", ""), data));
    }
    StateLock lock(dir);
    return handOut(runMethod(method, params, dir, rules, rule));
}

}  // namespace

#ifndef FAKE_TREVASN_WITHOUT_FREE
// Takes back a reply of JSONCall. A pointer given back twice, or never handed out, is
// counted and left alone.
TREVASN_EXPORT void FreeCString(char* text) {
    if (!text) return;
    try {
        giveBack(text);
    } catch (...) {
        // Counting failed (no memory): the string is the caller's loss, never a crash.
    }
}
#endif
