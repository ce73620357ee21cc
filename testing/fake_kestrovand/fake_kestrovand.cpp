/*
 * Plays a gRPC daemon whose instances, images, networks and settings live in one State in memory,
 * read from JSON and optionally written back. Every RPC goes through Impl::serve, which reads the
 * request, records it, applies an injected fault and then runs the method's body, whose replies
 * pass through a script that can repeat, spoil or space them. gRPC calls these methods on its own
 * threads while a test uses the FakeKestrovand functions, so Impl::mutex guards the shared data
 * and waits go through pause, which lets go of it. The state is loaded on the first start and
 * survives a shutdown and restart of the same object.
 */
#include "fake_kestrovand.h"

#include "generated/protocol.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>

#include <google/protobuf/util/time_util.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace kestrovan::fake {

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::ordered_json;

struct IdPair {
    int host = 0;
    int instance = 0;
};

// The target path identifies a mount: mount refuses one that the instance already has, and umount
// removes by it.
struct Mount {
    std::string source;
    std::string target;
    std::vector<IdPair> uids;
    std::vector<IdPair> gids;
};

struct Ssh {
    std::string host = "127.0.0.1";
    int port = 22;
    std::string username = "ubuntu";
    std::string privateKey;
};

// memory and disk are bytes. cpus is text because the settings calls exchange it as text and get
// returns it unchanged.
struct Instance {
    std::string name;
    int status = InstanceStatus::STOPPED;  // a raw number: unknown numbers are kept
    std::string imageRelease;
    std::string currentRelease;
    std::string id;
    std::string load;
    std::string memoryUsage;
    std::string diskUsage;
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
    std::string cpuTimes;
    std::string uptime;
    std::int64_t createdSeconds = 0;
    std::int32_t createdNanos = 0;
    int numSnapshots = 0;
    std::string cpus = "1";
    std::uint64_t memory = 1024ull * 1024 * 1024;
    std::uint64_t disk = 5ull * 1024 * 1024 * 1024;
    bool bridged = false;
    std::vector<Mount> mounts;
    std::optional<Ssh> ssh;
};

// launch reports download steps while cached is false and sets it once they are done. It finds an
// image by alias, release, version or codename.
struct Image {
    std::string os = "Lumora";
    std::string release;
    std::string version;
    std::string codename;
    std::string remote;
    std::vector<std::string> aliases;
    bool cached = false;
};

struct Network {
    std::string name;
    std::string type;
    std::string description;
};

// The defaults describe a daemon without instances, images or networks; stateFromJson replaces
// just what the JSON names. Faults, reply scripts and the launched counter are not written by
// stateToJson, so a persisted file does not bring them back.
struct State {
    std::string version = "1.15.0";
    std::vector<Instance> instances;
    std::vector<Image> images;
    std::vector<Network> networks;
    // The keys present here decide what get answers as a plain setting and what set accepts as
    // free text. A seed adds to this map or replaces single values; it does not empty it.
    std::map<std::string, std::string> settings = {
        {"local.driver", "virtualbox"},
        {"local.bridged-network", ""},
        {"local.passphrase", ""},
        {"local.privileged-mounts", "true"},
    };
    std::uint64_t availableSpace = 100ull * 1024 * 1024 * 1024;
    std::uint32_t cpus = 8;
    std::uint64_t memory = 16ull * 1024 * 1024 * 1024;
    std::optional<UpdateInfo> updateInfo;
    std::optional<Ssh> defaultSsh;
    std::chrono::milliseconds transitionTime{200};
    std::chrono::milliseconds launchStepTime{50};
    std::map<std::string, Fault> faults;
    std::map<std::string, ReplyScript> replyScripts;
    // Numbers the generated names: the first launch without a name becomes "instance-1".
    int launched = 0;
};

// A number that the enum does not know comes back as its digits, so callers get a readable text
// for every status.
std::string statusName(int status) {
    if (const auto value = valueOf<InstanceStatus_Status>(status))
        return InstanceStatus_Status_Name(*value);
    return std::to_string(status);
}

// Integers are taken unchecked, so a seed can hold a status that the enum does not know. A name
// has to match the enum's spelling; anything else becomes UNKNOWN.
int statusFromJson(const json& value) {
    if (value.is_number_integer()) return value.get<int>();
    InstanceStatus_Status status = InstanceStatus::UNKNOWN;
    if (value.is_string() && InstanceStatus_Status_Parse(value.get<std::string>(), &status))
        return status;
    return InstanceStatus::UNKNOWN;
}

// Numbers and booleans turn into their JSON text, so "cpus": 2 in a seed reads as "2". A missing
// key, null, an array or an object gives the fallback.
std::string text(const json& object, const char* key, std::string fallback = {}) {
    if (!object.is_object() || !object.contains(key)) return fallback;
    const json& value = object[key];
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number() || value.is_boolean()) return value.dump();
    return fallback;
}

// Accepts a JSON number or a string of digits, since large sizes are often written as strings. A
// string that stoull rejects or that is out of its range gives the fallback; digits followed by
// other characters count up to the first of those.
template <typename T>
T number(const json& object, const char* key, T fallback) {
    if (!object.is_object() || !object.contains(key)) return fallback;
    const json& value = object[key];
    if (value.is_number()) return value.get<T>();
    if (value.is_string()) {
        try {
            return static_cast<T>(std::stoull(value.get<std::string>()));
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

// Items that are not strings are dropped, and a missing or wrongly typed list counts as empty.
std::vector<std::string> texts(const json& object, const char* key) {
    std::vector<std::string> result;
    if (object.is_object() && object.contains(key) && object[key].is_array())
        for (const json& item : object[key])
            if (item.is_string()) result.push_back(item.get<std::string>());
    return result;
}

// "1073741824", "1073741824B", "512M", "1GiB", "10G": bytes; nothing for other texts.
std::optional<std::uint64_t> parseSize(const std::string& value) {
    // Group 1 holds the digits and group 2 the unit letter. Upper and lower case are the same, and
    // blanks are allowed around the value and before the unit.
    static const std::regex form(R"(^\s*(\d+)\s*([KMGT]?)(i?B)?\s*$)", std::regex::icase);
    std::smatch match;
    if (!std::regex_match(value, match, form)) return std::nullopt;
    std::uint64_t bytes = 0;
    try {
        bytes = std::stoull(match[1].str());
    } catch (...) {
        // More digits than 64 bits can hold make stoull throw, which counts as no size.
        return std::nullopt;
    }
    const std::string unit = match[2].str();
    // The letter's place in "KMGT" gives the power of 1024: M is at 1, so the shift is 1 * 10 + 10
    // = 20 and "512M" becomes 536870912. Without a letter the number is bytes already.
    const int shift =
        unit.empty() ? 0
                     : std::string("KMGT").find(static_cast<char>(std::toupper(unit[0]))) * 10 + 10;
    return bytes << shift;
}

// Takes two spellings of a pair, [host, instance] and {"hostId": …, "instanceId": …}. stateToJson
// writes the first. Other items are ignored.
std::vector<IdPair> idPairs(const json& object, const char* key) {
    std::vector<IdPair> result;
    if (object.is_object() && object.contains(key) && object[key].is_array())
        for (const json& item : object[key]) {
            if (item.is_array() && item.size() == 2)
                result.push_back({item[0].get<int>(), item[1].get<int>()});
            else if (item.is_object())
                result.push_back(
                    {number<int>(item, "hostId", 0), number<int>(item, "instanceId", 0)});
        }
    return result;
}

// An object that leaves out fields gets the defaults of Ssh, so "ssh": {} is enough to give an
// instance access data. The key is also found under "privKeyBase64" when "privateKey" is missing.
std::optional<Ssh> sshFromJson(const json& object) {
    if (!object.is_object()) return std::nullopt;
    Ssh ssh;
    ssh.host = text(object, "host", ssh.host);
    ssh.port = number<int>(object, "port", ssh.port);
    ssh.username = text(object, "username", ssh.username);
    ssh.privateKey = text(object, "privateKey", text(object, "privKeyBase64"));
    return ssh;
}

json sshToJson(const Ssh& ssh) {
    return {{"host", ssh.host},
            {"port", ssh.port},
            {"username", ssh.username},
            {"privateKey", ssh.privateKey}};
}

// A number is seconds since 1970; a string is an RFC 3339 time, of which the whole seconds are
// kept. Anything else gives 0.
std::int64_t parseTime(const json& value) {
    if (value.is_number()) return value.get<std::int64_t>();
    if (value.is_string()) {
        google::protobuf::Timestamp timestamp;
        if (google::protobuf::util::TimeUtil::FromString(value.get<std::string>(), &timestamp))
            return timestamp.seconds();
    }
    return 0;
}

// Starts from the default State and overwrites what the JSON provides, so a partial document is
// valid. error is set just for a root that is no object and is not cleared otherwise, so the
// caller passes an empty string and tests it afterwards.
State stateFromJson(const json& root, std::string* error) {
    State state;
    if (!root.is_object()) {
        *error = "the state is not a JSON object";
        return state;
    }
    state.version = text(root, "version", state.version);
    if (root.contains("instances") && root["instances"].is_array())
        for (const json& item : root["instances"]) {
            Instance instance;
            instance.name = text(item, "name");
            // A missing status means STOPPED, while one that is present but unreadable means
            // UNKNOWN.
            instance.status =
                item.contains("status") ? statusFromJson(item["status"]) : InstanceStatus::STOPPED;
            instance.imageRelease = text(item, "imageRelease");
            // "release" is a shorter spelling, used when "currentRelease" is absent.
            instance.currentRelease = text(item, "currentRelease", text(item, "release"));
            instance.id = text(item, "id");
            instance.load = text(item, "load");
            instance.memoryUsage = text(item, "memoryUsage");
            instance.diskUsage = text(item, "diskUsage");
            instance.ipv4 = texts(item, "ipv4");
            instance.ipv6 = texts(item, "ipv6");
            instance.cpuTimes = text(item, "cpuTimes");
            instance.uptime = text(item, "uptime");
            if (item.contains("created")) instance.createdSeconds = parseTime(item["created"]);
            instance.numSnapshots = number<int>(item, "numSnapshots", 0);
            instance.cpus = text(item, "cpus", instance.cpus);
            // The default is handed in as text and parsed like a given value, so one expression
            // covers both cases. "2G" becomes 2147483648; a missing or unreadable size keeps the 1
            // GiB default.
            instance.memory = parseSize(text(item, "memory", std::to_string(instance.memory)))
                                  .value_or(instance.memory);
            instance.disk = parseSize(text(item, "disk", std::to_string(instance.disk)))
                                .value_or(instance.disk);
            instance.bridged = item.value("bridged", false);
            if (item.contains("mounts") && item["mounts"].is_array())
                for (const json& m : item["mounts"])
                    instance.mounts.push_back({text(m, "source"), text(m, "target"),
                                               idPairs(m, "uidMappings"),
                                               idPairs(m, "gidMappings")});
            if (item.contains("ssh")) instance.ssh = sshFromJson(item["ssh"]);
            state.instances.push_back(std::move(instance));
        }
    if (root.contains("images") && root["images"].is_array())
        for (const json& item : root["images"]) {
            Image image;
            image.os = text(item, "os", image.os);
            image.release = text(item, "release");
            image.version = text(item, "version");
            image.codename = text(item, "codename");
            image.remote = text(item, "remote");
            image.aliases = texts(item, "aliases");
            image.cached = item.value("cached", false);
            state.images.push_back(std::move(image));
        }
    if (root.contains("networks") && root["networks"].is_array())
        for (const json& item : root["networks"])
            state.networks.push_back(
                {text(item, "name"), text(item, "type"), text(item, "description")});
    if (root.contains("settings") && root["settings"].is_object())
        for (const auto& [key, value] : root["settings"].items())
            state.settings[key] = value.is_string() ? value.get<std::string>() : value.dump();
    if (root.contains("daemonInfo")) {
        const json& info = root["daemonInfo"];
        state.availableSpace = number<std::uint64_t>(info, "availableSpace", state.availableSpace);
        state.cpus = number<std::uint32_t>(info, "cpus", state.cpus);
        state.memory = number<std::uint64_t>(info, "memory", state.memory);
    }
    if (root.contains("updateInfo") && root["updateInfo"].is_object()) {
        UpdateInfo info;
        info.set_version(text(root["updateInfo"], "version"));
        info.set_url(text(root["updateInfo"], "url"));
        info.set_title(text(root["updateInfo"], "title"));
        info.set_description(text(root["updateInfo"], "description"));
        state.updateInfo = info;
    }
    // launch copies this into a new instance; without it a launched instance has no access data
    // and ssh_info leaves it out.
    if (root.contains("defaultSsh")) state.defaultSsh = sshFromJson(root["defaultSsh"]);
    if (root.contains("timing")) {
        // These times apply as long as the options do not set their own.
        state.transitionTime = std::chrono::milliseconds(
            number<int>(root["timing"], "transitionMs", state.transitionTime.count()));
        state.launchStepTime = std::chrono::milliseconds(
            number<int>(root["timing"], "launchStepMs", state.launchStepTime.count()));
    }
    if (root.contains("faults") && root["faults"].is_object())
        for (const auto& [method, item] : root["faults"].items()) {
            Fault fault;
            const std::string kind = text(item, "kind", "fail");
            // A kind that is missing or not one of the three named here counts as a plain failure.
            fault.kind = kind == "hang"      ? Fault::Kind::Hang
                         : kind == "delay"   ? Fault::Kind::Delay
                         : kind == "noreply" ? Fault::Kind::NoReply
                                             : Fault::Kind::Fail;
            fault.code = static_cast<grpc::StatusCode>(
                number<int>(item, "code", grpc::StatusCode::UNAVAILABLE));
            fault.message = text(item, "message");
            fault.delay = std::chrono::milliseconds(number<int>(item, "delayMs", 0));
            // Without "times" the fault stays until it is cleared; applyFault counts down positive
            // numbers.
            fault.times = number<int>(item, "times", -1);
            state.faults[method] = fault;
        }
    if (root.contains("replies") && root["replies"].is_object())
        for (const auto& [method, item] : root["replies"].items()) {
            ReplyScript script;
            // "replies" in the seed does for a method what scriptReplies does at run time.
            script.copies = number<int>(item, "copies", 1);
            // Set only when the key is there, because 0 is a real position: it spoils the very
            // first reply.
            if (item.is_object() && item.contains("malformedAt"))
                script.malformedAt = number<int>(item, "malformedAt", 0);
            script.gap = std::chrono::milliseconds(number<int>(item, "gapMs", 0));
            script.holdEnd = std::chrono::milliseconds(number<int>(item, "holdEndMs", 0));
            state.replyScripts[method] = script;
        }
    return state;
}

// Writes the form that stateFromJson reads, for the persisted file and for state(). A field added
// to Instance or State has to be added in both functions, or it is lost when the file is loaded
// again.
json stateToJson(const State& state) {
    json root = json::object();
    root["version"] = state.version;
    json instances = json::array();
    for (const Instance& instance : state.instances) {
        json item = {{"name", instance.name}};
        // A known status is written by name and an unknown one as its number, so that
        // statusFromJson gives back the same value in both cases.
        if (valueOf<InstanceStatus_Status>(instance.status))
            item["status"] = statusName(instance.status);
        else
            item["status"] = instance.status;
        item["imageRelease"] = instance.imageRelease;
        item["currentRelease"] = instance.currentRelease;
        item["id"] = instance.id;
        item["load"] = instance.load;
        item["memoryUsage"] = instance.memoryUsage;
        item["diskUsage"] = instance.diskUsage;
        item["ipv4"] = instance.ipv4;
        item["ipv6"] = instance.ipv6;
        item["cpuTimes"] = instance.cpuTimes;
        item["uptime"] = instance.uptime;
        item["created"] = instance.createdSeconds;
        item["numSnapshots"] = instance.numSnapshots;
        item["cpus"] = instance.cpus;
        // Written as a string of bytes, which text and parseSize turn back into the number.
        item["memory"] = std::to_string(instance.memory);
        item["disk"] = std::to_string(instance.disk);
        item["bridged"] = instance.bridged;
        json mounts = json::array();
        for (const Mount& mount : instance.mounts) {
            json uids = json::array();
            json gids = json::array();
            // Becomes a two-element array, the first form that idPairs accepts.
            for (const IdPair& pair : mount.uids) uids.push_back({pair.host, pair.instance});
            for (const IdPair& pair : mount.gids) gids.push_back({pair.host, pair.instance});
            mounts.push_back({{"source", mount.source},
                              {"target", mount.target},
                              {"uidMappings", uids},
                              {"gidMappings", gids}});
        }
        item["mounts"] = mounts;
        if (instance.ssh) item["ssh"] = sshToJson(*instance.ssh);
        instances.push_back(std::move(item));
    }
    root["instances"] = instances;
    json images = json::array();
    for (const Image& image : state.images)
        images.push_back({{"os", image.os},
                          {"release", image.release},
                          {"version", image.version},
                          {"codename", image.codename},
                          {"remote", image.remote},
                          {"aliases", image.aliases},
                          {"cached", image.cached}});
    root["images"] = images;
    json networks = json::array();
    for (const Network& network : state.networks)
        networks.push_back(
            {{"name", network.name}, {"type", network.type}, {"description", network.description}});
    root["networks"] = networks;
    json settings = json::object();
    for (const auto& [key, value] : state.settings) settings[key] = value;
    root["settings"] = settings;
    root["daemonInfo"] = {
        {"availableSpace", state.availableSpace}, {"cpus", state.cpus}, {"memory", state.memory}};
    if (state.updateInfo)
        root["updateInfo"] = {{"version", state.updateInfo->version()},
                              {"url", state.updateInfo->url()},
                              {"title", state.updateInfo->title()},
                              {"description", state.updateInfo->description()}};
    if (state.defaultSsh) root["defaultSsh"] = sshToJson(*state.defaultSsh);
    root["timing"] = {{"transitionMs", state.transitionTime.count()},
                      {"launchStepMs", state.launchStepTime.count()}};
    return root;
}

grpc::Status notFound(const std::string& name) {
    return {grpc::StatusCode::NOT_FOUND, "instance \"" + name + "\" does not exist"};
}

// Empty when the call has no authentication context or the client's certificate has no common
// name.
std::string commonName(const grpc::ServerContext& context) {
    const auto auth = context.auth_context();
    if (!auth) return {};
    const auto values = auth->FindPropertyValues("x509_common_name");
    if (values.empty()) return {};
    return std::string(values.front().data(), values.front().size());
}

// The reply with a field of number 0 added: no protocol reader accepts that tag, so
// the bytes on the wire cannot be parsed as any reply.
template <typename Rep>
Rep malformed(const Rep& reply) {
    // A copy, because the same reply may also have to go out intact when the script repeats it.
    Rep copy = reply;
    copy.GetReflection()->MutableUnknownFields(&copy)->AddVarint(0, 0);
    return copy;
}

}  // namespace

// ---------------------------------------------------------------------------

struct FakeKestrovand::Impl final : public Rpc::Service {
    // The times set here win over those in the state. setTransitionTime and setLaunchStepTime
    // change them under the mutex while calls are running.
    FakeKestrovandOptions options;

    // Not recursive: a function whose name ends in Locked expects it held, while pause, record,
    // attachUpdate and the two time getters take it themselves and must be called without it.
    mutable std::mutex mutex;  // state, faults, requests
    // Wakes pause early so that it can look at stopping again.
    std::condition_variable wake;
    State state;
    // Set by the first start or by setState. From then on start skips the seed, so a restarted
    // daemon goes on with the instances it had.
    bool stateLoaded = false;
    std::vector<RecordedRequest> recorded;
    // Per method, the calls that the client cancelled before they ended.
    std::map<std::string, int> cancelledCalls;

    std::unique_ptr<grpc::Server> server;
    // Kept across shutdown, so that the next start listens on the same port and a client's target
    // stays valid. It is 0 before the first start with TCP.
    int boundPort = 0;
    // Atomic because shutdown sets it without taking the mutex that pause holds when reading it.
    std::atomic<bool> stopping{false};

    // ---- helpers (mutex held where the name says so) ----

    Instance* findLocked(const std::string& name) {
        // The pointer leads into the instances vector. It holds while the mutex is held and no
        // instance is added or erased; after a wait the name has to be looked up again.
        for (Instance& instance : state.instances)
            if (instance.name == name) return &instance;
        return nullptr;
    }

    // Does nothing unless persistence is on and a path is given. Called after changes to the
    // state, with the mutex held so that the file shows one consistent moment.
    void persistLocked() {
        if (!options.persistState || options.statePath.empty()) return;
        const std::string temporary = options.statePath + ".tmp";
        {
            // The inner block closes the stream before the rename, so the temporary file is
            // complete when it takes the real name and a reader of the state file does not meet a
            // half-written one.
            std::ofstream out(temporary, std::ios::trunc);
            out << stateToJson(state).dump(2) << '\n';
        }
        // A failed rename is ignored: the calls go on with the state in memory.
        std::error_code ignored;
        std::filesystem::rename(temporary, options.statePath, ignored);
    }

    // Waits `time`, or less when the call is cancelled or the daemon goes down: false then.
    bool pause(grpc::ServerContext* context, std::chrono::milliseconds time) {
        // The end time is fixed up front, so waking early does not shorten or stretch the whole
        // wait. context may be null, as in transition; then only a shutdown cuts the wait short.
        const auto until = Clock::now() + time;
        std::unique_lock lock(mutex);
        while (Clock::now() < until) {
            if (stopping || (context && context->IsCancelled())) return false;
            // A cancelled call does not notify the condition variable, so it is polled at least
            // every 5 milliseconds. A pause of 12 milliseconds waits in steps of about 5, 5 and 2.
            const auto step =
                std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(5));
            wake.wait_for(lock, step);
        }
        // Checked once more, so that a wait of zero or a cancellation during the last step also
        // gives false.
        return !(stopping || (context && context->IsCancelled()));
    }

    // Read afresh for each wait, so a change made by a test applies from the next transition on.
    std::chrono::milliseconds transitionTime() const {
        std::lock_guard lock(mutex);
        return options.transitionTime.value_or(state.transitionTime);
    }
    std::chrono::milliseconds launchStepTime() const {
        std::lock_guard lock(mutex);
        return options.launchStepTime.value_or(state.launchStepTime);
    }

    // Locks the mutex itself, so handlers call it outside their own locked block. The field stays
    // unset while the state has no update.
    template <typename Rep>
    void attachUpdate(Rep& reply) {
        std::lock_guard lock(mutex);
        if (state.updateInfo) *reply.mutable_update_info() = *state.updateInfo;
    }

    // Builds the entry before locking, so that converting and copying the message does not hold up
    // other calls.
    void record(const std::string& method, const google::protobuf::Message& request,
                bool halfClosed, const grpc::ServerContext& context) {
        RecordedRequest entry;
        entry.method = method;
        entry.json = toJson(request);
        entry.halfClosed = halfClosed;
        entry.clientCommonName = commonName(context);
        // The request lives on the stack of serve. New creates an empty message of the same
        // concrete type, and the copy outlives the call inside the recorded list.
        std::shared_ptr<google::protobuf::Message> copy(request.New());
        copy->CopyFrom(request);
        entry.message = std::move(copy);

        std::lock_guard lock(mutex);
        if (!options.requestLogPath.empty()) {
            // One JSON object per line, appended, so that a reader can follow the log while the
            // daemon runs. The file is opened for each request and written under the mutex, which
            // keeps lines of parallel calls apart.
            json line = {{"method", entry.method},
                         {"request", json::parse(entry.json, nullptr, false)},
                         {"halfClosed", entry.halfClosed},
                         {"client", entry.clientCommonName}};
            std::ofstream out(options.requestLogPath, std::ios::app);
            out << line.dump() << '\n';
        }
        recorded.push_back(std::move(entry));
    }

    // The method's fault, when one applies to this call.
    std::optional<grpc::Status> applyFault(const std::string& method,
                                           grpc::ServerContext* context) {
        Fault fault;
        {
            std::lock_guard lock(mutex);
            auto found = state.faults.find(method);
            if (found == state.faults.end()) return std::nullopt;
            // Copied so that a hang or delay runs without the lock; the entry itself may be erased
            // on the next line.
            fault = found->second;
            // With times 2 the first call leaves 1 and the second erases the entry, so the third
            // runs normally. Zero or a negative count never runs out.
            if (found->second.times > 0 && --found->second.times == 0) state.faults.erase(found);
        }
        switch (fault.kind) {
            case Fault::Kind::Fail:
                return grpc::Status(fault.code,
                                    fault.message.empty() ? "injected failure" : fault.message);
            case Fault::Kind::Hang:
                // In practice this ends when the client cancels or the daemon shuts down; the 24
                // hours are just an upper bound.
                pause(context, std::chrono::hours(24));
                return grpc::Status(grpc::StatusCode::CANCELLED,
                                    "the call was given up while hanging");
            case Fault::Kind::Delay:
                // After a full delay the result is empty, which lets serve go on to the real body:
                // a delayed call still does its work.
                if (!pause(context, fault.delay))
                    return grpc::Status(grpc::StatusCode::CANCELLED,
                                        "the call was given up while delayed");
                return std::nullopt;
            case Fault::Kind::NoReply:
                // An OK status without a message: the stream ends properly, but the client gets
                // nothing to read.
                return grpc::Status::OK;
        }
        return std::nullopt;
    }

    // Returned by value, so a call keeps the script it began with even if a test changes it
    // meanwhile.
    ReplyScript replyScriptOf(const std::string& method) const {
        std::lock_guard lock(mutex);
        const auto found = state.replyScripts.find(method);
        return found == state.replyScripts.end() ? ReplyScript() : found->second;
    }

    // The shared frame of every method: read the one request, see whether the client
    // half-closes after it, record it, apply faults, then run the body, whose replies
    // go out as the method's reply script says.
    template <typename Req, typename Rep, typename Body>
    grpc::Status serve(const char* method, grpc::ServerContext* context,
                       grpc::ServerReaderWriter<Rep, Req>* stream, Body body) {
        // body gets the request and a write function and returns the final status. Any status
        // other than empty from applyFault ends the call before body runs, so a failed, hanging or
        // silent call changes no state.
        Req request;
        if (!stream->Read(&request))
            return {grpc::StatusCode::INVALID_ARGUMENT, "expected a request"};
        Req extra;
        // This read returns when the client closes its sending side or sends a second message, so
        // a client that does neither keeps the call waiting here, not yet recorded. A second
        // message is read and dropped; it only makes halfClosed false.
        const bool halfClosed = !stream->Read(&extra);
        // Recorded before faults are applied, so calls that are made to fail can still be checked
        // afterwards.
        record(method, request, halfClosed, *context);
        if (auto fault = applyFault(method, context)) return *fault;
        const ReplyScript script = replyScriptOf(method);
        int sent = 0;
        // Gives false when the client is gone or the gap was cut short; launch uses that to undo
        // its work.
        auto write = [&](const Rep& reply) {
            for (int copy = 0; copy < script.copies; ++copy) {
                // sent counts single messages, copies included. With 2 copies and malformedAt 3,
                // the first reply is 0 and 1, the second 2 and 3, so the second copy of the second
                // reply is spoilt.
                const bool bad = script.malformedAt && *script.malformedAt == sent;
                ++sent;
                if (!(bad ? stream->Write(malformed(reply)) : stream->Write(reply))) return false;
                if (script.gap.count() > 0 && !pause(context, script.gap)) return false;
            }
            return true;
        };
        const grpc::Status status = body(request, write);
        // Calls that ended in applyFault have returned already and are not counted here.
        if (context->IsCancelled()) {
            std::lock_guard lock(mutex);
            ++cancelledCalls[method];
        }
        // The replies are out but the status is held back, so the client sees a stream that has
        // delivered everything and does not end yet.
        if (script.holdEnd.count() > 0 && !pause(context, script.holdEnd))
            return {grpc::StatusCode::CANCELLED, "the call was given up before it ended"};
        return status;
    }

    // Resolves names; empty names: every instance that is not deleted when `allWhenEmpty`.
    grpc::Status resolveLocked(const std::vector<std::string>& names, bool allWhenEmpty,
                               std::vector<std::string>& resolved) {
        // Fails at the first unknown name, before the caller has changed anything. A deleted
        // instance named explicitly does resolve, so callers that must not touch one check its
        // status themselves.
        if (names.empty()) {
            if (!allWhenEmpty)
                return {grpc::StatusCode::INVALID_ARGUMENT, "no instance name given"};
            for (const Instance& instance : state.instances)
                if (instance.status != InstanceStatus::DELETED) resolved.push_back(instance.name);
            return grpc::Status::OK;
        }
        for (const std::string& name : names) {
            const Instance* instance = findLocked(name);
            if (!instance) return notFound(name);
            resolved.push_back(name);
        }
        return grpc::Status::OK;
    }

    static std::vector<std::string> namesOf(const InstanceNames& names) {
        return {names.instance_name().begin(), names.instance_name().end()};
    }

    // Reads the instance in place, so the caller holds the mutex until this returns.
    void fillDetails(const Instance& instance, DetailedInfoItem& item) {
        item.set_name(instance.name);
        // The raw number is cast without a check, so a client can be shown a status that its enum
        // does not know.
        item.mutable_instance_status()->set_status(
            static_cast<InstanceStatus_Status>(instance.status));
        item.set_memory_total(std::to_string(instance.memory));
        item.set_disk_total(std::to_string(instance.disk));
        item.set_cpu_count(instance.cpus);
        MountInfo* mounts = item.mutable_mount_info();
        // Length in bytes of the longest source path: "/home" and "/srv/data" give 9, and no
        // mounts give 0.
        std::uint32_t longest = 0;
        for (const Mount& mount : instance.mounts) {
            longest =
                std::max<std::uint32_t>(longest, static_cast<std::uint32_t>(mount.source.size()));
            MountInfo_MountPaths* path = mounts->add_mount_paths();
            path->set_source_path(mount.source);
            path->set_target_path(mount.target);
            for (const IdPair& pair : mount.uids) {
                IdMap* map = path->mutable_mount_maps()->add_uid_mappings();
                map->set_host_id(pair.host);
                map->set_instance_id(pair.instance);
            }
            for (const IdPair& pair : mount.gids) {
                IdMap* map = path->mutable_mount_maps()->add_gid_mappings();
                map->set_host_id(pair.host);
                map->set_instance_id(pair.instance);
            }
        }
        mounts->set_longest_path_len(longest);
        InstanceDetails* details = item.mutable_instance_info();
        details->set_image_release(instance.imageRelease);
        details->set_current_release(instance.currentRelease);
        details->set_id(instance.id);
        details->set_num_snapshots(instance.numSnapshots);
        details->mutable_creation_timestamp()->set_seconds(instance.createdSeconds);
        details->mutable_creation_timestamp()->set_nanos(instance.createdNanos);
        // Load, usage, addresses and uptime belong to a running machine and are left empty for
        // other known statuses, even if the seed has values. An unknown status gets them too, so a
        // client can be tested with full data beside it.
        if (instance.status == InstanceStatus::RUNNING ||
            !valueOf<InstanceStatus_Status>(instance.status)) {
            details->set_load(instance.load);
            details->set_memory_usage(instance.memoryUsage);
            details->set_disk_usage(instance.diskUsage);
            for (const std::string& address : instance.ipv4) details->add_ipv4(address);
            for (const std::string& address : instance.ipv6) details->add_ipv6(address);
            details->set_cpu_times(instance.cpuTimes);
            details->set_uptime(instance.uptime);
        }
    }

    // Moves each named instance through `during` (when given) to `after`, taking the
    // transition time; instances not in one of `from` are left alone.
    void transition(const std::vector<std::string>& names, std::vector<int> from,
                    std::optional<int> during, int after) {
        // Names rather than pointers are kept, because other calls may add or erase instances
        // during the wait and move the vector's elements.
        std::vector<std::string> moving;
        {
            std::lock_guard lock(mutex);
            for (const std::string& name : names) {
                Instance* instance = findLocked(name);
                // Unknown names and instances in another status are passed over without an error;
                // the handlers have already refused what they do not allow.
                if (!instance ||
                    std::find(from.begin(), from.end(), instance->status) == from.end())
                    continue;
                // With no status for the way there, the old one stays visible until the time is
                // over.
                if (during) instance->status = *during;
                moving.push_back(name);
            }
            // Saved here as well, so that the state file shows the intermediate status during the
            // wait.
            persistLocked();
        }
        // With nothing to move the caller answers at once, so starting a running instance costs no
        // transition time.
        if (moving.empty()) return;
        wake.notify_all();
        // The lock is released here, so info can report the intermediate status meanwhile. The
        // null context means that a client which cancels does not stop the change: it is carried
        // through, as it is after a shutdown cuts the wait short.
        pause(nullptr, transitionTime());
        std::lock_guard lock(mutex);
        // An instance purged during the wait is no longer found and is skipped. One that is still
        // there gets the final status whatever happened to it in between.
        for (const std::string& name : moving)
            if (Instance* instance = findLocked(name)) instance->status = after;
        persistLocked();
    }

    // ---- the 15 methods ----

    grpc::Status launch(grpc::ServerContext* context,
                        grpc::ServerReaderWriter<LaunchReply, LaunchRequest>* stream) override {
        // Checks everything under one lock first, then reports download steps, adds the instance
        // as STARTING and ends with it RUNNING. A client that goes away in between has the
        // instance removed again.
        return serve("launch", context, stream, [&](const LaunchRequest& request, auto write) {
            std::string name = request.instance_name();
            Image image;
            {
                std::lock_guard lock(mutex);
                // The counter moves on even if the launch is refused later, so generated numbers
                // can have gaps. The name then passes the same checks as a given one.
                if (name.empty()) name = "instance-" + std::to_string(++state.launched);
                // Needs at least two characters, a letter first and no hyphen last: "a1" passes,
                // "a" and "web-" do not.
                static const std::regex validName("^[A-Za-z][A-Za-z0-9-]*[A-Za-z0-9]$");
                if (!std::regex_match(name, validName))
                    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                        "invalid instance name \"" + name + "\"");
                if (findLocked(name))
                    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                        "instance \"" + name + "\" already exists");
                // Without an image name the alias "lts" is looked up, so a state used for such
                // launches needs an image that has it.
                const std::string wanted = request.image().empty() ? "lts" : request.image();
                const Image* found = nullptr;
                // The first match in list order wins. A remote name in the request restricts the
                // search to images of that remote; without one images of every remote count.
                for (const Image& candidate : state.images) {
                    if (!request.remote_name().empty() && candidate.remote != request.remote_name())
                        continue;
                    const bool aliasMatches =
                        std::find(candidate.aliases.begin(), candidate.aliases.end(), wanted) !=
                        candidate.aliases.end();
                    if (aliasMatches || candidate.release == wanted ||
                        candidate.version == wanted || candidate.codename == wanted) {
                        found = &candidate;
                        break;
                    }
                }
                if (!found)
                    return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION,
                                        "unable to find an image matching \"" + wanted + "\"");
                // Copied because the pointer leads into state.images, which another call or
                // setState may change once the lock is gone.
                image = *found;
                for (const auto& network : request.network_options())
                    if (network.id() == "bridged" &&
                        state.settings["local.bridged-network"].empty())
                        return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION,
                                            "bridging requires the setting local.bridged-network");
                if (request.num_cores() < 0)
                    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                        "invalid number of CPUs");
                // Both sizes are checked here, before any progress goes out, so that the parseSize
                // results can be dereferenced further down without another test.
                if (!request.mem_size().empty() && !parseSize(request.mem_size()))
                    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                        "invalid memory size \"" + request.mem_size() + "\"");
                if (!request.disk_space().empty() && !parseSize(request.disk_space()))
                    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                        "invalid disk size \"" + request.disk_space() + "\"");
            }

            const auto step = launchStepTime();
            // Sends one progress message and then waits one step. False means that the client has
            // gone or the daemon is stopping, and the caller then returns cancelled().
            auto progress = [&](LaunchProgress_ProgressTypes type, const std::string& percent,
                                const std::string& message = {}) {
                LaunchReply reply;
                reply.mutable_launch_progress()->set_type(type);
                reply.mutable_launch_progress()->set_percent_complete(percent);
                if (!message.empty()) reply.set_reply_message(message);
                return write(reply) && pause(context, step);
            };
            // Usable at every stage: before the instance has been added there is nothing to erase.
            // It takes the mutex, so it must be called without it.
            auto cancelled = [&]() {
                std::lock_guard lock(mutex);
                std::erase_if(state.instances,
                              [&](const Instance& instance) { return instance.name == name; });
                persistLocked();
                return grpc::Status(grpc::StatusCode::CANCELLED,
                                    "the launch of \"" + name + "\" was cancelled");
            };

            // Five download steps, then verify and extract, make seven messages; at the default
            // step of 50 milliseconds that is about 350 milliseconds more than for a cached image.
            if (!image.cached) {
                for (const char* percent : {"0", "25", "50", "75", "100"})
                    if (!progress(LaunchProgress::IMAGE, percent)) return cancelled();
                if (!progress(LaunchProgress::VERIFY, "-1")) return cancelled();
                if (!progress(LaunchProgress::EXTRACT, "-1")) return cancelled();
                std::lock_guard lock(mutex);
                // Entries with the same release and version share the download, so all of them
                // become cached and a later launch of any skips these steps.
                for (Image& candidate : state.images)
                    if (candidate.release == image.release && candidate.version == image.version)
                        candidate.cached = true;
            }

            {
                LaunchReply reply;
                reply.set_create_message("Creating " + name);
                std::lock_guard lock(mutex);
                Instance instance;
                instance.name = name;
                instance.status = InstanceStatus::STARTING;
                instance.imageRelease = image.release;
                // For the default os and a release "24.04" this reads "Lumora 24.04".
                instance.currentRelease = image.os + " " + image.release;
                instance.id = "fake-" + name;
                // A request with 0 cores, the value of an unset field, gets one.
                instance.cpus = std::to_string(request.num_cores() > 0 ? request.num_cores() : 1);
                // An empty size keeps the default of Instance, 1 GiB of memory or 5 GiB of disk.
                if (!request.mem_size().empty()) instance.memory = *parseSize(request.mem_size());
                if (!request.disk_space().empty()) instance.disk = *parseSize(request.disk_space());
                for (const auto& network : request.network_options())
                    if (network.id() == "bridged") instance.bridged = true;
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                instance.createdSeconds =
                    std::chrono::duration_cast<std::chrono::seconds>(now).count();
                // The last part is 10 plus the number of instances held before this one is added,
                // so the first gets 10 and the third gets 12.
                instance.ipv4 = {"10.22.0." + std::to_string(10 + state.instances.size())};
                instance.load = "0.00 0.00 0.00";
                // Made-up but plausible figures that follow the instance's size: 1 GiB of memory
                // shows 134217728 bytes in use, an eighth, and the disk shows a quarter.
                instance.memoryUsage = std::to_string(instance.memory / 8);
                instance.diskUsage = std::to_string(instance.disk / 4);
                instance.cpuTimes = "cpu 100 0 50 1000 0 0 0 0 0 0";
                instance.uptime = "up 0 minutes";
                instance.ssh = state.defaultSsh;
                state.instances.push_back(std::move(instance));
                persistLocked();
                write(reply);
            }
            // From here on the instance exists, so a cancelled launch has something to remove.
            if (!pause(context, step)) return cancelled();
            {
                LaunchReply reply;
                reply.set_reply_message("Starting " + name);
                if (!write(reply) || !pause(context, step)) return cancelled();
            }
            if (!progress(LaunchProgress::WAITING, "-1", "Waiting for initialization to complete"))
                return cancelled();

            LaunchReply done;
            done.set_vm_instance_name(name);
            // Called before the block below because it takes the mutex itself.
            attachUpdate(done);
            {
                // The status changes before the last reply goes out, so a client that asks for
                // info on receiving it finds the instance RUNNING. The lookup is repeated because
                // the instance may have been purged meanwhile.
                std::lock_guard lock(mutex);
                if (Instance* instance = findLocked(name))
                    instance->status = InstanceStatus::RUNNING;
                persistLocked();
            }
            write(done);
            return grpc::Status::OK;
        });
    }

    grpc::Status mount(grpc::ServerContext* context,
                       grpc::ServerReaderWriter<MountReply, MountRequest>* stream) override {
        // Works in two passes under one lock: the first checks every target, the second mounts. A
        // request with one bad target therefore mounts nothing at all.
        return serve("mount", context, stream, [&](const MountRequest& request, auto write) {
            if (request.source_path().empty())
                return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no source path to mount");
            if (request.target_paths_size() == 0)
                return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                    "no instance to mount into");
            std::vector<std::string> mounted;
            {
                std::lock_guard lock(mutex);
                for (const TargetPathInfo& target : request.target_paths()) {
                    Instance* instance = findLocked(target.instance_name());
                    if (!instance || instance->status == InstanceStatus::DELETED)
                        return notFound(target.instance_name());
                    // Without a target path the directory appears in the instance under the same
                    // path as on the host.
                    const std::string path =
                        target.target_path().empty() ? request.source_path() : target.target_path();
                    for (const Mount& existing : instance->mounts)
                        if (existing.target == path)
                            return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                                "\"" + path + "\" is already mounted in \"" +
                                                    instance->name + "\"");
                }
                for (const TargetPathInfo& target : request.target_paths()) {
                    // Not tested for null: the first pass found this name and the lock has been
                    // held since.
                    Instance* instance = findLocked(target.instance_name());
                    Mount mount;
                    mount.source = request.source_path();
                    mount.target =
                        target.target_path().empty() ? request.source_path() : target.target_path();
                    // The request has one set of id mappings, which is copied to each of its
                    // targets.
                    for (const IdMap& map : request.mount_maps().uid_mappings())
                        mount.uids.push_back({map.host_id(), map.instance_id()});
                    for (const IdMap& map : request.mount_maps().gid_mappings())
                        mount.gids.push_back({map.host_id(), map.instance_id()});
                    instance->mounts.push_back(mount);
                    mounted.push_back(instance->name + ":" + mount.target);
                }
                persistLocked();
            }
            // One message per target, sent after the lock is released; where reads
            // "<instance>:<path>".
            for (const std::string& where : mounted) {
                MountReply reply;
                reply.set_reply_message("Mounted " + request.source_path() + " into " + where);
                write(reply);
            }
            return grpc::Status::OK;
        });
    }

    grpc::Status umount(grpc::ServerContext* context,
                        grpc::ServerReaderWriter<UmountReply, UmountRequest>* stream) override {
        return serve("umount", context, stream, [&](const UmountRequest& request, auto write) {
            std::lock_guard lock(mutex);
            for (const TargetPathInfo& target : request.target_paths()) {
                Instance* instance = findLocked(target.instance_name());
                if (!instance) return notFound(target.instance_name());
                // An empty target path stands for every mount of the instance, and succeeds even
                // if there are none.
                if (target.target_path().empty()) {
                    instance->mounts.clear();
                    continue;
                }
                // The count of removed mounts tells whether the path was mounted; zero is reported
                // as NOT_FOUND.
                const auto removed = std::erase_if(instance->mounts, [&](const Mount& mount) {
                    return mount.target == target.target_path();
                });
                if (removed == 0)
                    return grpc::Status(grpc::StatusCode::NOT_FOUND,
                                        "\"" + target.target_path() + "\" is not mounted in \"" +
                                            target.instance_name() + "\"");
            }
            persistLocked();
            write(UmountReply());
            return grpc::Status::OK;
        });
    }

    grpc::Status info(grpc::ServerContext* context,
                      grpc::ServerReaderWriter<InfoReply, InfoRequest>* stream) override {
        return serve("info", context, stream, [&](const InfoRequest& request, auto write) {
            InfoReply reply;
            {
                std::lock_guard lock(mutex);
                // A request without names lists every instance, deleted ones included, since a
                // client has to be able to show those too.
                if (request.instance_snapshot_pairs_size() == 0) {
                    for (const Instance& instance : state.instances)
                        fillDetails(instance, *reply.add_details());
                } else {
                    for (const InstanceSnapshotPair& pair : request.instance_snapshot_pairs()) {
                        const Instance* instance = findLocked(pair.instance_name());
                        // One unknown name fails the whole call, and the details gathered so far
                        // are not sent.
                        if (!instance) return notFound(pair.instance_name());
                        fillDetails(*instance, *reply.add_details());
                    }
                }
                // Copied here by hand: attachUpdate would lock the mutex that this block already
                // holds.
                if (state.updateInfo) *reply.mutable_update_info() = *state.updateInfo;
            }
            write(reply);
            return grpc::Status::OK;
        });
    }

    grpc::Status ssh_info(grpc::ServerContext* context,
                          grpc::ServerReaderWriter<SSHInfoReply, SSHInfoRequest>* stream) override {
        return serve("ssh_info", context, stream, [&](const SSHInfoRequest& request, auto write) {
            SSHInfoReply reply;
            {
                std::lock_guard lock(mutex);
                // All the names must belong to running instances; the first that does not ends the
                // call with an error and no partial reply.
                for (const std::string& name : request.instance_name()) {
                    const Instance* instance = findLocked(name);
                    if (!instance || instance->status == InstanceStatus::DELETED)
                        return notFound(name);
                    if (instance->status != InstanceStatus::RUNNING)
                        return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION,
                                            "instance \"" + name + "\" is not running");
                    // An instance without access data is simply absent from the reply's map, with
                    // no error.
                    if (!instance->ssh) continue;
                    SSHInfo& info = (*reply.mutable_ssh_info())[name];
                    info.set_host(instance->ssh->host);
                    info.set_port(instance->ssh->port);
                    info.set_username(instance->ssh->username);
                    // Passed on exactly as the state holds it, with no encoding or check.
                    info.set_priv_key_base64(instance->ssh->privateKey);
                }
            }
            write(reply);
            return grpc::Status::OK;
        });
    }

    grpc::Status stop(grpc::ServerContext* context,
                      grpc::ServerReaderWriter<StopReply, StopRequest>* stream) override {
        return serve("stop", context, stream, [&](const StopRequest& request, auto write) {
            std::vector<std::string> names;
            {
                std::lock_guard lock(mutex);
                // Stopping without names means every instance that is not deleted. start, suspend
                // and delet refuse an empty list instead.
                if (auto status = resolveLocked(namesOf(request.instance_names()), true, names);
                    !status.ok())
                    return status;
                // findLocked cannot give null here, as resolveLocked found the names under the
                // same lock.
                for (const std::string& name : names)
                    if (findLocked(name)->status == InstanceStatus::DELETED)
                        return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION,
                                            "instance \"" + name + "\" is deleted");
            }
            // There is no intermediate status, so a running instance shows RUNNING until the
            // transition time is over and then STOPPED. One that is stopped already is not in the
            // list and is left as it is, so the call still succeeds.
            transition(
                names,
                {InstanceStatus::RUNNING, InstanceStatus::STARTING, InstanceStatus::RESTARTING,
                 InstanceStatus::DELAYED_SHUTDOWN, InstanceStatus::SUSPENDING,
                 InstanceStatus::SUSPENDED, InstanceStatus::UNKNOWN},
                std::nullopt, InstanceStatus::STOPPED);
            write(StopReply());
            return grpc::Status::OK;
        });
    }

    grpc::Status start(grpc::ServerContext* context,
                       grpc::ServerReaderWriter<StartReply, StartRequest>* stream) override {
        return serve("start", context, stream, [&](const StartRequest& request, auto write) {
            std::vector<std::string> names;
            {
                std::lock_guard lock(mutex);
                if (auto status = resolveLocked(namesOf(request.instance_names()), false, names);
                    !status.ok())
                    return status;
                for (const std::string& name : names)
                    if (findLocked(name)->status == InstanceStatus::DELETED)
                        return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION,
                                            "instance \"" + name + "\" is deleted");
            }
            // Instances pass through STARTING on the way. A RUNNING one is not in the list, so
            // starting it again is a success that changes nothing.
            transition(
                names,
                {InstanceStatus::STOPPED, InstanceStatus::SUSPENDED, InstanceStatus::UNKNOWN},
                InstanceStatus::STARTING, InstanceStatus::RUNNING);
            StartReply reply;
            attachUpdate(reply);
            write(reply);
            return grpc::Status::OK;
        });
    }

    grpc::Status suspend(grpc::ServerContext* context,
                         grpc::ServerReaderWriter<SuspendReply, SuspendRequest>* stream) override {
        return serve("suspend", context, stream, [&](const SuspendRequest& request, auto write) {
            std::vector<std::string> names;
            {
                std::lock_guard lock(mutex);
                if (auto status = resolveLocked(namesOf(request.instance_names()), false, names);
                    !status.ok())
                    return status;
                for (const std::string& name : names) {
                    const int status = findLocked(name)->status;
                    // A suspended instance is let through, and transition then leaves it alone, so
                    // suspending twice is no error.
                    if (status != InstanceStatus::RUNNING && status != InstanceStatus::SUSPENDED)
                        return grpc::Status(
                            grpc::StatusCode::FAILED_PRECONDITION,
                            "cannot suspend \"" + name + "\": the instance is not running");
                }
            }
            transition(names, {InstanceStatus::RUNNING}, InstanceStatus::SUSPENDING,
                       InstanceStatus::SUSPENDED);
            write(SuspendReply());
            return grpc::Status::OK;
        });
    }

    grpc::Status delet(grpc::ServerContext* context,
                       grpc::ServerReaderWriter<DeleteReply, DeleteRequest>* stream) override {
        return serve("delet", context, stream, [&](const DeleteRequest& request, auto write) {
            std::vector<std::string> names;
            {
                std::lock_guard lock(mutex);
                for (const InstanceSnapshotPair& pair : request.instance_snapshot_pairs())
                    names.push_back(pair.instance_name());
                std::vector<std::string> resolved;
                // Called for its checks; the list it fills is not used further, since names holds
                // the same entries.
                if (auto status = resolveLocked(names, false, resolved); !status.ok())
                    return status;
            }
            // Running instances are stopped first, then marked deleted.
            transition(
                names,
                {InstanceStatus::RUNNING, InstanceStatus::STARTING, InstanceStatus::RESTARTING,
                 InstanceStatus::DELAYED_SHUTDOWN, InstanceStatus::SUSPENDING,
                 InstanceStatus::SUSPENDED, InstanceStatus::STOPPED, InstanceStatus::UNKNOWN},
                std::nullopt, InstanceStatus::DELETED);
            DeleteReply reply;
            // Without purge the instance stays in the state as DELETED: info still lists it, and
            // its name remains taken for launch. Purging erases it and names it in the reply.
            if (request.purge()) {
                std::lock_guard lock(mutex);
                for (const std::string& name : names) {
                    std::erase_if(state.instances,
                                  [&](const Instance& instance) { return instance.name == name; });
                    reply.add_purged_instances(name);
                }
                persistLocked();
            }
            write(reply);
            return grpc::Status::OK;
        });
    }

    grpc::Status find(grpc::ServerContext* context,
                      grpc::ServerReaderWriter<FindReply, FindRequest>* stream) override {
        // The show flags are echoed back; for blueprints that is all, as none are held in the
        // state.
        return serve("find", context, stream, [&](const FindRequest& request, auto write) {
            FindReply reply;
            reply.set_show_images(request.show_images());
            reply.set_show_blueprints(request.show_blueprints());
            {
                std::lock_guard lock(mutex);
                if (request.show_images())
                    for (const Image& image : state.images) {
                        // The search text has to equal the release, the codename or an alias.
                        // Empty text matches each image. The version is not compared here, though
                        // launch accepts it.
                        const std::string& search = request.search_string();
                        if (!search.empty() && image.release != search &&
                            image.codename != search &&
                            std::find(image.aliases.begin(), image.aliases.end(), search) ==
                                image.aliases.end())
                            continue;
                        FindReply_ImageInfo* info = reply.add_images_info();
                        info->set_os(image.os);
                        info->set_release(image.release);
                        info->set_version(image.version);
                        info->set_codename(image.codename);
                        // An image without aliases is still listed, but then carries no remote
                        // name, because that travels with the alias entries.
                        for (const std::string& alias : image.aliases) {
                            FindReply_AliasInfo* aliasInfo = info->add_aliases_info();
                            aliasInfo->set_remote_name(image.remote);
                            aliasInfo->set_alias(alias);
                        }
                    }
            }
            write(reply);
            return grpc::Status::OK;
        });
    }

    grpc::Status networks(
        grpc::ServerContext* context,
        grpc::ServerReaderWriter<NetworksReply, NetworksRequest>* stream) override {
        return serve("networks", context, stream, [&](const NetworksRequest&, auto write) {
            NetworksReply reply;
            {
                // The lock ends with this block, since attachUpdate below takes it again.
                std::lock_guard lock(mutex);
                for (const Network& network : state.networks) {
                    NetInterface* item = reply.add_interfaces();
                    item->set_name(network.name);
                    item->set_type(network.type);
                    item->set_description(network.description);
                }
            }
            attachUpdate(reply);
            write(reply);
            return grpc::Status::OK;
        });
    }

    grpc::Status version(grpc::ServerContext* context,
                         grpc::ServerReaderWriter<VersionReply, VersionRequest>* stream) override {
        return serve("version", context, stream, [&](const VersionRequest&, auto write) {
            VersionReply reply;
            {
                // The text comes from the state, so a test can present any daemon version to the
                // client.
                std::lock_guard lock(mutex);
                reply.set_version(state.version);
            }
            attachUpdate(reply);
            write(reply);
            return grpc::Status::OK;
        });
    }

    // A per-instance key "local.<name>.<resource>": the instance and the resource.
    std::optional<std::pair<std::string, std::string>> instanceKey(const std::string& key) {
        // The first group takes as much as it can, so the resource is what follows the last dot:
        // "local.my.vm.cpus" splits into "my.vm" and "cpus".
        static const std::regex form(R"(^local\.(.+)\.(cpus|memory|disk|bridged)$)");
        std::smatch match;
        if (!std::regex_match(key, match, form)) return std::nullopt;
        return std::make_pair(match[1].str(), match[2].str());
    }

    grpc::Status get(grpc::ServerContext* context,
                     grpc::ServerReaderWriter<GetReply, GetRequest>* stream) override {
        return serve("get", context, stream, [&](const GetRequest& request, auto write) {
            GetReply reply;
            {
                std::lock_guard lock(mutex);
                // Plain settings are looked up first; a key is read as a per-instance one only
                // when the map does not hold it.
                if (auto found = state.settings.find(request.key());
                    found != state.settings.end()) {
                    reply.set_value(found->second);
                } else if (auto instanceSetting = instanceKey(request.key())) {
                    const Instance* instance = findLocked(instanceSetting->first);
                    if (!instance || instance->status == InstanceStatus::DELETED)
                        return notFound(instanceSetting->first);
                    const std::string& resource = instanceSetting->second;
                    // Sizes are returned in bytes with a "B", such as "1073741824B". parseSize
                    // accepts that form, so a value read here can be passed back to set.
                    if (resource == "cpus")
                        reply.set_value(instance->cpus);
                    else if (resource == "memory")
                        reply.set_value(std::to_string(instance->memory) + "B");
                    else if (resource == "disk")
                        reply.set_value(std::to_string(instance->disk) + "B");
                    else
                        reply.set_value(instance->bridged ? "true" : "false");
                } else {
                    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                        "unrecognized settings key: \"" + request.key() + "\"");
                }
            }
            write(reply);
            return grpc::Status::OK;
        });
    }

    grpc::Status set(grpc::ServerContext* context,
                     grpc::ServerReaderWriter<SetReply, SetRequest>* stream) override {
        return serve("set", context, stream, [&](const SetRequest& request, auto write) {
            // Global settings run through the checks and are stored at the end of the locked
            // block. Per-instance keys change the instance itself, answer inside their branch and
            // do not enter the settings map.
            const std::string& key = request.key();
            const std::string& value = request.val();
            auto invalid = [&](const std::string& why) {
                return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                    "invalid setting " + key + "=" + value + ": " + why);
            };
            {
                std::lock_guard lock(mutex);
                if (key == "local.driver") {
                    if (value != "hyperv" && value != "virtualbox")
                        return invalid("the driver must be hyperv or virtualbox");
                } else if (key == "local.bridged-network") {
                    // Empty text is allowed and clears the setting; other text has to name one of
                    // the state's networks.
                    const bool known =
                        value.empty() ||
                        std::any_of(state.networks.begin(), state.networks.end(),
                                    [&](const Network& network) { return network.name == value; });
                    if (!known) return invalid("no such network");
                } else if (key == "local.privileged-mounts") {
                    if (value != "true" && value != "false")
                        return invalid("the value must be true or false");
                } else if (key == "local.passphrase" || state.settings.count(key) != 0) {
                    // any text
                } else if (auto instanceSetting = instanceKey(key)) {
                    Instance* instance = findLocked(instanceSetting->first);
                    if (!instance || instance->status == InstanceStatus::DELETED)
                        return notFound(instanceSetting->first);
                    // Covers every per-instance resource, so a running or suspended instance has
                    // to be stopped first.
                    if (instance->status != InstanceStatus::STOPPED)
                        return grpc::Status(
                            grpc::StatusCode::FAILED_PRECONDITION,
                            "instance \"" + instance->name + "\" must be stopped for modification");
                    const std::string& resource = instanceSetting->second;
                    if (resource == "cpus") {
                        // Digits without a leading zero or sign, so "0", "02" and "-1" are
                        // refused. The text is stored as it came.
                        static const std::regex count("^[1-9][0-9]*$");
                        if (!std::regex_match(value, count))
                            return invalid("the number of CPUs must be a positive integer");
                        instance->cpus = value;
                    } else if (resource == "memory" || resource == "disk") {
                        const auto bytes = parseSize(value);
                        if (!bytes) return invalid("not a size");
                        if (resource == "memory") {
                            // The limit is 134217728 bytes, so "128M" passes and "127M" does not.
                            if (*bytes < 128ull * 1024 * 1024)
                                return invalid("the memory must be at least 128MiB");
                            instance->memory = *bytes;
                        } else {
                            // The current size itself is accepted and changes nothing.
                            if (*bytes < instance->disk) return invalid("the disk can only grow");
                            instance->disk = *bytes;
                        }
                    } else {
                        if (value != "true" && value != "false")
                            return invalid("the value must be true or false");
                        // Bridging goes one way: it needs local.bridged-network to be set first,
                        // and once on it cannot be switched off. "false" for an instance that was
                        // never bridged succeeds.
                        if (value == "true" && state.settings["local.bridged-network"].empty())
                            return invalid("no bridged network is set (local.bridged-network)");
                        if (value == "false" && instance->bridged)
                            return invalid("a bridged network cannot be removed");
                        instance->bridged = value == "true";
                    }
                    persistLocked();
                    write(SetReply());
                    return grpc::Status::OK;
                } else {
                    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                        "unrecognized settings key: \"" + key + "\"");
                }
                // Reached by global settings alone; the other branches have returned.
                state.settings[key] = value;
                persistLocked();
            }
            write(SetReply());
            return grpc::Status::OK;
        });
    }

    grpc::Status daemon_info(
        grpc::ServerContext* context,
        grpc::ServerReaderWriter<DaemonInfoReply, DaemonInfoRequest>* stream) override {
        return serve("daemon_info", context, stream, [&](const DaemonInfoRequest&, auto write) {
            DaemonInfoReply reply;
            {
                // The figures come straight from the state and do not shrink as instances are
                // launched.
                std::lock_guard lock(mutex);
                reply.set_available_space(state.availableSpace);
                reply.set_cpus(state.cpus);
                reply.set_memory(state.memory);
            }
            write(reply);
            return grpc::Status::OK;
        });
    }
};

// ---------------------------------------------------------------------------

FakeKestrovand::FakeKestrovand(FakeKestrovandOptions options) : d(std::make_unique<Impl>()) {
    // Nothing is read or opened yet: a bad state or certificate shows when start is called.
    d->options = std::move(options);
}

// Stops the server before Impl is destroyed, because running handlers use its mutex and state.
FakeKestrovand::~FakeKestrovand() { shutdown(); }

// Loads the state if that has not happened, sets up TLS and opens the listeners. Calling it on a
// running daemon succeeds and does nothing. On failure it returns false with the reason in error,
// and a later call can try again.
bool FakeKestrovand::start(std::string* error) {
    std::string ignored;
    // Lets the rest of the function write the reason without asking whether the caller wanted it.
    std::string& why = error ? *error : ignored;
    if (d->server) return true;

    if (!d->stateLoaded) {
        json root = json::object();
        // Inline JSON wins over the file. With neither, the empty object leaves every default of
        // State in place.
        if (!d->options.stateJson.empty()) {
            // The false argument turns parse exceptions off; invalid text gives a discarded value,
            // which is tested below for both sources.
            root = json::parse(d->options.stateJson, nullptr, false);
        } else if (!d->options.statePath.empty()) {
            std::ifstream in(d->options.statePath);
            if (!in) {
                why = "cannot read the state file " + d->options.statePath;
                return false;
            }
            std::stringstream buffer;
            buffer << in.rdbuf();
            root = json::parse(buffer.str(), nullptr, false);
        }
        if (root.is_discarded()) {
            why = "the state is not valid JSON";
            return false;
        }
        std::string stateError;
        State state = stateFromJson(root, &stateError);
        if (!stateError.empty()) {
            why = stateError;
            return false;
        }
        // Assigned only after the whole document has been read, so a failed start leaves the
        // earlier state as it was.
        std::lock_guard lock(d->mutex);
        d->state = std::move(state);
        d->stateLoaded = true;
    }

    // Clients must present a certificate that verifies against the given authority, otherwise the
    // connection is refused. That certificate is also where the recorded client name comes from.
    grpc::SslServerCredentialsOptions tls(
        GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    tls.pem_root_certs = d->options.caCertificatePem;
    tls.pem_key_cert_pairs.push_back(
        {d->options.serverPrivateKeyPem, d->options.serverCertificatePem});
    const auto credentials = grpc::SslServerCredentials(tls);

    grpc::ServerBuilder builder;
    int selected = 0;
    if (d->options.listenTcp) {
        // A restart asks for the port it had before, even if the options say 0. The first start
        // with 0 lets the system choose, and the choice arrives in selected.
        const int port = d->boundPort != 0 ? d->boundPort : d->options.port;
        builder.AddListeningPort(d->options.host + ":" + std::to_string(port), credentials,
                                 &selected);
    }
    if (!d->options.unixSocketPath.empty()) {
        std::error_code ignoredError;
        // A socket file left by an earlier run would keep the new server from binding to that
        // path. If there is none, the error is ignored.
        std::filesystem::remove(d->options.unixSocketPath, ignoredError);
        builder.AddListeningPort("unix:" + d->options.unixSocketPath, credentials);
    }
    builder.RegisterService(d.get());
    // Reset before the server starts, since a call that arrives at once would otherwise find its
    // waits cut short.
    d->stopping = false;
    d->server = builder.BuildAndStart();
    // selected stays 0 when the TCP port could not be bound. The server may still have started on
    // the Unix socket alone, which counts as a failure here and is taken down again.
    if (!d->server || (d->options.listenTcp && selected == 0)) {
        if (d->server) {
            d->server->Shutdown();
            d->server->Wait();
            d->server.reset();
        }
        why = "cannot listen on " + d->options.host + ":" + std::to_string(d->options.port) +
              (d->options.unixSocketPath.empty() ? std::string()
                                                 : " or " + d->options.unixSocketPath);
        return false;
    }
    if (d->options.listenTcp) d->boundPort = selected;
    return true;
}

// stopping is set first so that waits in progress give up; calls that are still running after 200
// milliseconds are cancelled by gRPC. Wait returns when the handlers are done, and only then may
// the server be destroyed. Calling this on a stopped daemon does nothing.
void FakeKestrovand::shutdown() {
    if (!d->server) return;
    d->stopping = true;
    d->wake.notify_all();
    d->server->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(200));
    d->server->Wait();
    d->server.reset();
    // Cleared so that a pause after the shutdown is not mistaken for one that was cut short.
    d->stopping = false;
    if (!d->options.unixSocketPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(d->options.unixSocketPath, ignored);
    }
}

bool FakeKestrovand::isRunning() const { return d->server != nullptr; }

// Keeps its value after shutdown; it is 0 until a start with TCP has succeeded.
int FakeKestrovand::port() const { return d->boundPort; }

std::string FakeKestrovand::tcpTarget() const {
    return d->options.host + ":" + std::to_string(d->boundPort);
}

// Empty when no socket path is set; otherwise in the "unix:" form that gRPC takes as a target.
std::string FakeKestrovand::unixTarget() const {
    return d->options.unixSocketPath.empty() ? std::string() : "unix:" + d->options.unixSocketPath;
}

// start hands the options to gRPC, so a running server goes on with its old certificate until it
// is shut down and started again.
void FakeKestrovand::setServerCertificate(std::string certificatePem, std::string privateKeyPem) {
    d->options.serverCertificatePem = std::move(certificatePem);
    d->options.serverPrivateKeyPem = std::move(privateKeyPem);
}

// A method has one fault at a time, and a new one replaces the old along with its remaining count.
// Calls that have already fetched theirs are not affected.
void FakeKestrovand::setFault(const std::string& method, Fault fault) {
    std::lock_guard lock(d->mutex);
    d->state.faults[method] = std::move(fault);
}

void FakeKestrovand::failMethod(const std::string& method, grpc::StatusCode code,
                                std::string message, int times) {
    setFault(method,
             {Fault::Kind::Fail, code, std::move(message), std::chrono::milliseconds(0), times});
}

// The code stored here is not read: applyFault gives a hanging call its own CANCELLED status.
void FakeKestrovand::hangMethod(const std::string& method, int times) {
    setFault(
        method,
        {Fault::Kind::Hang, grpc::StatusCode::CANCELLED, {}, std::chrono::milliseconds(0), times});
}

// The call proceeds normally after the delay, so the code and the empty message play no part.
void FakeKestrovand::delayMethod(const std::string& method, std::chrono::milliseconds delay,
                                 int times) {
    setFault(method, {Fault::Kind::Delay, grpc::StatusCode::OK, {}, delay, times});
}

// The method's body is skipped as well, so a silenced launch creates no instance though it ends
// with OK.
void FakeKestrovand::silenceMethod(const std::string& method, int times) {
    setFault(method,
             {Fault::Kind::NoReply, grpc::StatusCode::OK, {}, std::chrono::milliseconds(0), times});
}

// Affects calls that arrive from now on. Those already hanging or delayed work on their own copy
// of the fault.
void FakeKestrovand::clearFaults() {
    {
        std::lock_guard lock(d->mutex);
        d->state.faults.clear();
    }
    d->wake.notify_all();
}

// Replaces the method's earlier script as a whole; fields are not merged.
void FakeKestrovand::scriptReplies(const std::string& method, ReplyScript script) {
    std::lock_guard lock(d->mutex);
    d->state.replyScripts[method] = script;
}

void FakeKestrovand::clearReplyScripts() {
    std::lock_guard lock(d->mutex);
    d->state.replyScripts.clear();
}

// An empty optional removes the notice, and replies then leave the field unset.
void FakeKestrovand::setUpdateInfo(const std::optional<UpdateInfo>& updateInfo) {
    std::lock_guard lock(d->mutex);
    d->state.updateInfo = updateInfo;
}

// An empty method name gives all of them in the order they were recorded. The result is a copy of
// the list, so it does not change as further calls arrive.
std::vector<RecordedRequest> FakeKestrovand::requests(const std::string& method) const {
    std::lock_guard lock(d->mutex);
    if (method.empty()) return d->recorded;
    std::vector<RecordedRequest> result;
    for (const RecordedRequest& request : d->recorded)
        if (request.method == method) result.push_back(request);
    return result;
}

// Also resets the cancellation counts, so that a test can begin a new phase from zero.
void FakeKestrovand::clearRequests() {
    std::lock_guard lock(d->mutex);
    d->recorded.clear();
    d->cancelledCalls.clear();
}

// A method that has no cancelled calls is not in the map and gives 0.
int FakeKestrovand::cancelledCalls(const std::string& method) const {
    std::lock_guard lock(d->mutex);
    const auto found = d->cancelledCalls.find(method);
    return found == d->cancelledCalls.end() ? 0 : found->second;
}

// Goes through text because stateToJson yields the ordered JSON type, while callers get the plain
// one.
nlohmann::json FakeKestrovand::state() const {
    std::lock_guard lock(d->mutex);
    return nlohmann::json::parse(stateToJson(d->state).dump());
}

// Replaces the whole state, faults and reply scripts included; what the JSON leaves out returns to
// its default rather than keeping its present value. It also marks the state as loaded, so a first
// start after it does not read the seed.
void FakeKestrovand::setState(const nlohmann::json& state) {
    std::string error;
    State parsed = stateFromJson(json::parse(state.dump()), &error);
    std::lock_guard lock(d->mutex);
    d->state = std::move(parsed);
    d->stateLoaded = true;
    d->persistLocked();
}

// Gives the enum's name, the digits of an unknown number, or empty text when there is no such
// instance.
std::string FakeKestrovand::instanceStatus(const std::string& name) const {
    std::lock_guard lock(d->mutex);
    if (const Instance* instance = d->findLocked(name)) return statusName(instance->status);
    return {};
}

// Stored in the options and not in the state, so it outlasts setState and wins over the "timing"
// of a new state.
void FakeKestrovand::setTransitionTime(std::chrono::milliseconds time) {
    std::lock_guard lock(d->mutex);
    d->options.transitionTime = time;
}

void FakeKestrovand::setLaunchStepTime(std::chrono::milliseconds time) {
    std::lock_guard lock(d->mutex);
    d->options.launchStepTime = time;
}

}  // namespace kestrovan::fake
