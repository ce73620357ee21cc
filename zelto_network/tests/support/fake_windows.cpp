/*
 * Imitates a Windows machine with a folder of tool links put first on PATH and a state folder of
 * JSON files. The links lead to one program, and the environment hands its processes the state
 * folder's path. Setters read a JSON file, change it and write it back whole, while getters read
 * the files afresh, so tests and tools meet only on disk. The constructor saves the old
 * environment before replacing it, and the destructor ends the recorded processes and puts the
 * environment back.
 */
#include "support/fake_windows.h"

#include "plugins/own_images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

#include <signal.h>

namespace {

using Json = nlohmann::ordered_json;

const QString kRegistry = QStringLiteral("Windows/System32/config/registry.json");

// Parsing runs with exceptions off, so broken or empty text comes back as a discarded value and
// yields `fallback`, just as a file that cannot be opened does.
Json readFile(const QString& path, Json fallback) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fallback;
    Json value = Json::parse(file.readAll().toStdString(), nullptr, false);
    return value.is_discarded() ? fallback : value;
}

void writeFile(const QString& path, const Json& value) {
    // Parent folders are made on demand, which lets a state name such as `vbox/x.json` be written
    // with no earlier setup.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(QByteArray::fromStdString(value.dump(2)));
}

}  // namespace

QString FakeWindows::program() { return QStringLiteral(FAKE_WINDOWS_PROGRAM); }

FakeWindows::FakeWindows() {
    QDir().mkpath(binDir());
    QDir().mkpath(stateDir() + QStringLiteral("/procs"));
    QDir().mkpath(stateDir() + QStringLiteral("/vms"));
    const QDir shipped(QStringLiteral(FAKE_WINDOWS_BIN));
    // Only the names are taken from the shipped folder; the links made here lead to `program()`.
    // QDir::System also lists links whose target does not exist.
    for (const QString& name : shipped.entryList(QDir::Files | QDir::System))
        installTool(binDir(), name);
    QDir().mkpath(systemRoot() + QStringLiteral("/System32/config"));
    _oldPath = qgetenv("PATH");
    _oldState = qgetenv("FAKE_WINDOWS_STATE");
    _oldSystemRoot = qgetenv("SystemRoot");
    qputenv("PATH", binDir().toUtf8() + ':' + _oldPath);
    qputenv("FAKE_WINDOWS_STATE", stateDir().toUtf8());
    qputenv("SystemRoot", systemRoot().toUtf8());
    installVirtualBox();
    installVmManager();
    writeState(QStringLiteral("services.json"), Json{{"Kestrovan", "running"}});
    writeState(QStringLiteral("kestrovan.json"),
               Json{{"daemon", "up"}, {"settings", {{"local.driver", "virtualbox"}}}});
}

FakeWindows::~FakeWindows() {
    const QDir procs(stateDir() + QStringLiteral("/procs"));
    // The files in `procs` are named by process id. Detached processes outlive the object that
    // started them, so they are ended here.
    for (const QString& pid : procs.entryList(QDir::Files)) ::kill(pid.toInt(), SIGKILL);
    qputenv("PATH", _oldPath);
    // A copy made inside another one's lifetime hands the stand-ins back to it.
    for (const auto& [name, old] :
         {std::pair{"FAKE_WINDOWS_STATE", _oldState}, std::pair{"SystemRoot", _oldSystemRoot}}) {
        // qgetenv gives an empty value for an unset variable too, so an empty old value is
        // restored by unsetting the variable.
        if (old.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, old);
    }
}

void FakeWindows::setMachineRecord(const QString& key, const QString& name, const QString& value) {
    Json registry = readState(kRegistry);
    // The registry file has two levels, key then value name, and indexing creates a missing level.
    // On an empty registry, key "K", name "InstallDir" and value "/b/" give {"K": {"InstallDir":
    // "/b/"}}.
    registry[key.toStdString()][name.toStdString()] = value.toStdString();
    writeState(kRegistry, registry);
}

void FakeWindows::removeMachineRecord(const QString& key, const QString& name) {
    Json registry = readState(kRegistry);
    // Without the check, indexing an unknown key would insert null, and erasing from null throws.
    // A known key stays in the file even when its last value goes.
    if (registry.contains(key.toStdString())) registry[key.toStdString()].erase(name.toStdString());
    writeState(kRegistry, registry);
}

// The tool is linked under both its bare and its .exe name, and the InstallDir record names the
// same folder with a trailing slash. `uninstallVirtualBox` takes back both links and the record.
void FakeWindows::installVirtualBox() {
    for (const QString& name : {QStringLiteral("VBoxManage"), QStringLiteral("VBoxManage.exe")})
        installTool(binDir(), name);
    setMachineRecord(kVirtualBoxKey, QStringLiteral("InstallDir"), binDir() + QLatin1Char('/'));
}

void FakeWindows::installVmManager() {
    for (const QString& name : {QStringLiteral("kestrovan"), QStringLiteral("kestrovan.exe")})
        installTool(binDir(), name);
    setMachineRecord(kVmManagerKey, QStringLiteral("InstallDir"), binDir() + QLatin1Char('/'));
}

void FakeWindows::uninstallVirtualBox() {
    removeTool(QStringLiteral("VBoxManage"));
    removeMachineRecord(kVirtualBoxKey, QStringLiteral("InstallDir"));
}

void FakeWindows::uninstallVmManager() {
    removeTool(QStringLiteral("kestrovan"));
    removeMachineRecord(kVmManagerKey, QStringLiteral("InstallDir"));
}

// An absent key or name gives nullopt, which keeps it apart from a record that holds an empty
// string. Values must be strings, as `setMachineRecord` writes them.
std::optional<QString> FakeWindows::machineRecord(const QString& key, const QString& name) const {
    const Json registry = readState(kRegistry);
    const Json values = registry.value(key.toStdString(), Json::object());
    if (!values.is_object() || !values.contains(name.toStdString())) return std::nullopt;
    return QString::fromStdString(values[name.toStdString()].get<std::string>());
}

void FakeWindows::installTool(const QString& folder, const QString& name) const {
    QDir().mkpath(folder);
    // QFile::link fails when the name is already taken, so an earlier link is removed first and
    // installing a tool twice works. Removing a link leaves the program it leads to alone.
    QFile::remove(folder + QLatin1Char('/') + name);
    QFile::link(program(), folder + QLatin1Char('/') + name);
}

void FakeWindows::removeTool(const QString& name) {
    QFile::remove(binDir() + QLatin1Char('/') + name);
    // A program installed under both names goes under both.
    if (!name.endsWith(QLatin1String(".exe")))
        QFile::remove(binDir() + QLatin1Char('/') + name + QStringLiteral(".exe"));
}

// Reads the log of tool runs, one JSON object per line. With no log file, as after `clearCalls`,
// the list is empty.
std::vector<FakeWindows::Call> FakeWindows::calls() const {
    std::vector<Call> list;
    QFile file(stateDir() + QStringLiteral("/calls.jsonl"));
    if (!file.open(QIODevice::ReadOnly)) return list;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The newline that ends the last line leaves an empty piece after the split.
        if (line.trimmed().isEmpty()) continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        Call call;
        call.tool = object.value(QStringLiteral("tool")).toString();
        for (const auto& arg : object.value(QStringLiteral("args")).toArray())
            call.args << arg.toString();
        call.cwd = object.value(QStringLiteral("cwd")).toString();
        call.env = object.value(QStringLiteral("env")).toObject();
        // JSON numbers arrive as doubles, which hold whole numbers exactly up to 2^53, far beyond
        // a time in milliseconds.
        call.startedMs = static_cast<qint64>(object.value(QStringLiteral("startedMs")).toDouble());
        list.push_back(call);
    }
    return list;
}

std::vector<FakeWindows::Call> FakeWindows::callsOf(const QString& tool) const {
    std::vector<Call> list;
    for (const Call& call : calls()) {
        if (call.tool == tool) list.push_back(call);
    }
    return list;
}

QStringList FakeWindows::commandLines() const {
    QStringList lines;
    for (const Call& call : calls())
        lines << (QStringList{call.tool} + call.args).join(QLatin1Char(' '));
    return lines;
}

// Process ids change from run to run, so "PID eq 4312" becomes "PID eq <id>" and command lines can
// be compared with fixed text.
QStringList FakeWindows::idsHidden(QStringList lines) {
    static const QRegularExpression id(QStringLiteral("PID eq [0-9]+"));
    for (QString& line : lines) line.replace(id, QStringLiteral("PID eq <id>"));
    return lines;
}

void FakeWindows::clearCalls() { QFile::remove(stateDir() + QStringLiteral("/calls.jsonl")); }

void FakeWindows::addRule(const Json& rule) {
    Json rules = readState(QStringLiteral("rules.json"));
    // A missing rules file reads as an empty object, which has to become an array before
    // push_back. Rules keep the order in which they were added.
    if (!rules.is_array()) rules = Json::array();
    rules.push_back(rule);
    writeState(QStringLiteral("rules.json"), rules);
}

// A machine consists of two files of the same name, one under `vms` with its state and sizes and
// an empty object under `vbox`. Adding an existing name overwrites both.
void FakeWindows::addVm(const QString& name, const QString& state) {
    writeState(
        QStringLiteral("vms/") + name + QStringLiteral(".json"),
        Json{{"state", state.toStdString()}, {"cpus", "2"}, {"memory", "4G"}, {"disk", "50G"}});
    writeState(QStringLiteral("vbox/") + name + QStringLiteral(".json"), Json::object());
}

QString FakeWindows::vmState(const QString& name) const {
    const Json vm = readState(QStringLiteral("vms/") + name + QStringLiteral(".json"));
    // A machine with no file reads as an empty object and so gives an empty state, not an error.
    return QString::fromStdString(vm.is_object() ? vm.value("state", std::string())
                                                 : std::string());
}

QStringList FakeWindows::runningVms() const {
    QStringList running;
    const QDir vms(stateDir() + QStringLiteral("/vms"));
    for (const QString& file : vms.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        // Drops the five characters of ".json", so "default.json" gives "default". The listing is
        // sorted by name, which keeps the result's order stable.
        const QString name = file.chopped(5);
        if (vmState(name) == QStringLiteral("Running")) running << name;
    }
    return running;
}

void FakeWindows::setDaemonDown(bool down) {
    Json state = readState(QStringLiteral("kestrovan.json"));
    // Only this field changes; the settings in the same file are kept.
    state["daemon"] = down ? "down" : "up";
    writeState(QStringLiteral("kestrovan.json"), state);
}

void FakeWindows::setSetting(const QString& key, const QString& value) {
    Json state = readState(QStringLiteral("kestrovan.json"));
    state["settings"][key.toStdString()] = value.toStdString();
    writeState(QStringLiteral("kestrovan.json"), state);
}

void FakeWindows::setService(const QString& name, const QString& state) {
    Json services = readState(QStringLiteral("services.json"));
    if (!services.is_object()) services = Json::object();
    services[name.toStdString()] = state.toStdString();
    writeState(QStringLiteral("services.json"), services);
}

QString FakeWindows::serviceState(const QString& name) const {
    const Json services = readState(QStringLiteral("services.json"));
    // A service that is not listed gives an empty string.
    return QString::fromStdString(services.value(name.toStdString(), std::string()));
}

void FakeWindows::writeState(const QString& relative, const Json& value) {
    writeFile(stateDir() + QLatin1Char('/') + relative, value);
}

Json FakeWindows::readState(const QString& relative) const {
    return readFile(stateDir() + QLatin1Char('/') + relative, Json::object());
}

void FakeWindows::startProcessAt(const QString& path) {
    const QString image = QFileInfo(path).fileName();
    // Counted before the start, so that a further process of the same image is noticed: with one
    // already running, the wait below ends when the count is no longer 1.
    const int before = runningImages().count(image);
    // The stand-in started as `path`, which is how the client tells its programs apart here
    // (the first argument; whether a file lies there does not matter), by a starter that ends
    // at once: its parent is the system, as for what an earlier run started.
    QProcess::startDetached(
        QStringLiteral("/bin/bash"),
        {QStringLiteral("-c"), QStringLiteral("exec -a \"$0\" \"$1\""), path, program()});
    // The start is detached, so the new process is known only by its record in `procs`. The wait
    // gives up after 500 pauses of 5 ms, at least 2.5 seconds, without reporting it.
    for (int i = 0; i < 500 && runningImages().count(image) == before; ++i) QThread::msleep(5);
}

QString FakeWindows::ownPath(const QString& image) const {
    const QStringList own = own_images::pathsOf(image);
    // Takes the first path the client counts as its own for this image, or one in the tool folder
    // when it has none.
    return own.isEmpty() ? binDir() + QLatin1Char('/') + image : own.first();
}

void FakeWindows::startProcess(const QString& image) { startProcessAt(ownPath(image)); }

void FakeWindows::startForeignProcess(const QString& image) {
    // The image name is the same as for an own process, and only the folder differs, so a test can
    // check that the client goes by path.
    startProcessAt(root() + QStringLiteral("/elsewhere/") + image);
}

void FakeWindows::startVmManagerService() {
    // The constructor records this service as running, so it is set to stopped first to give `net
    // start` something to start. The command runs to its end before this returns.
    setService(QStringLiteral("Kestrovan"), QStringLiteral("stopped"));
    QProcess::execute(binDir() + QStringLiteral("/net"),
                      {QStringLiteral("start"), QStringLiteral("Kestrovan")});
}

// Lists the image names of live processes, one entry per process, so an image running twice
// appears twice. The name comes from the content of the record, the id from its file name.
QStringList FakeWindows::runningImages() const {
    QStringList images;
    const QDir procs(stateDir() + QStringLiteral("/procs"));
    for (const QString& pid : procs.entryList(QDir::Files, QDir::Name)) {
        const int id = pid.toInt();
        // Signal 0 delivers nothing and only checks that the process can be signalled, which skips
        // records left by processes that are gone.
        if (::kill(id, 0) != 0) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray content = stat.readAll();
            // An ended process that nobody has waited for still passes the signal check, so its
            // state letter is read as well. The name in parentheses may itself contain ")", hence
            // the last one: in "412 (a) b) Z 1" it is at index 9 and the state at 11.
            const int close = content.lastIndexOf(')');
            if (close > 0 && close + 2 < content.size() && content[close + 2] == 'Z') continue;
        }
        QFile file(procs.filePath(pid));
        if (file.open(QIODevice::ReadOnly)) images << QString::fromUtf8(file.readAll()).trimmed();
    }
    return images;
}
