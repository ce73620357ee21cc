/*
 * Runs the VM manager client's `list`, `get` and `set` commands through
 * `KestroVanPlugin::runCommand` and hands back its answer as a `Result`. Reading or changing a
 * setting first passes the checks on name, key and, for a change, value; a refusal comes back as a
 * failed `Result` and no command starts. The text that `list` yields is what `namesOf` takes to
 * get the instance names. Nothing is kept between calls.
 */
#include "services/pcdn_vm_settings.h"

#include "command/shell_arguments.h"
#include "plugins/kestrovan_plugin.h"
#include "utils/bounded_json.h"

#include <QRegularExpression>

namespace {

// The match is exact and case-sensitive: "memory" passes, "Memory" is refused. A key added here
// becomes both readable and writable.
const QStringList kKeys{QStringLiteral("cpus"), QStringLiteral("memory"), QStringLiteral("disk")};

// The name is judged before the key, so when both are bad the error speaks of the name.
Result<> checkedKey(const QString& vmName, const QString& key) {
    if (!PcdnVmSettings::isSettableVmName(vmName))
        return fail(QStringLiteral("refused the VM name \"") + vmName + QLatin1Char('"'));
    if (!kKeys.contains(key))
        return fail(QStringLiteral("refused the key \"") + key + QLatin1Char('"'));
    return {};
}

}  // namespace

bool PcdnVmSettings::isSettableVmName(const QString& name) { return shell::isVmInstanceName(name); }

bool PcdnVmSettings::isSettingValue(const QString& value) {
    // "4" and "8G" match; "", "8g", "1.5G" and "-1" do not.
    static const QRegularExpression pattern(QStringLiteral(R"(^[0-9]{1,12}G?$)"));
    return pattern.match(value).hasMatch();
}

QString PcdnVmSettings::settingKey(const QString& vmName, const QString& key) {
    return QStringLiteral("local.") + vmName + QLatin1Char('.') + key;
}

// Text for reading, not for a JSON parser: neither the field names nor the message are quoted or
// escaped.
QString PcdnVmSettings::resultText(const Result<QString>& result) {
    return QStringLiteral("{status: ") +
           (result ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", msg: ") +
           (result ? *result : result.error().message) + QLatin1Char('}');
}

QCoro::Task<Result<QString>> PcdnVmSettings::list() {
    auto listing = KestroVanPlugin::runCommand(
        {QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("json")}, kListLimit);
    Result<QString> listed = co_await std::move(listing);
    co_return listed;
}

Result<QStringList> PcdnVmSettings::namesOf(const QString& listing) {
    const Result<nlohmann::json> parsed = bounded_json::parse<nlohmann::json>(listing.toUtf8());
    if (!parsed) return fail(parsed.error().message);
    // Points into `parsed`, so it is valid only while that lives. Each branch below sets it or
    // returns, so the loop never meets null.
    const nlohmann::json* entries = nullptr;
    if (parsed->is_object()) {
        const auto found = parsed->find("list");
        if (found == parsed->end() || !found->is_array())
            return fail(QStringLiteral("the listing holds no list"));
        entries = &*found;
    } else if (parsed->is_array()) {
        // The VM manager's client also prints its instances as a bare list (the node VM's
        // state check reads that form of its listing): either form names the same VMs.
        entries = &*parsed;
    } else {
        return fail(QStringLiteral("the listing is no JSON object"));
    }
    QStringList names;
    // Entries without a string `name` are skipped, not treated as errors:
    // [{"name":"a"},{"name":7},3] gives just "a". An empty list succeeds with no names; order and
    // duplicates stay as listed.
    for (const auto& entry : *entries) {
        if (!entry.is_object()) continue;
        const auto name = entry.find("name");
        if (name != entry.end() && name->is_string())
            names << QString::fromStdString(name->get<std::string>());
    }
    return names;
}

QCoro::Task<Result<QString>> PcdnVmSettings::get(QString vmName, QString key) {
    if (const Result<> checked = checkedKey(vmName, key); !checked)
        co_return fail(checked.error().message);
    auto reading =
        KestroVanPlugin::runCommand({QStringLiteral("get"), settingKey(vmName, key)}, kGetSetLimit);
    Result<QString> read = co_await std::move(reading);
    co_return read;
}

QCoro::Task<Result<QString>> PcdnVmSettings::set(QString vmName, QString key, QString value) {
    if (const Result<> checked = checkedKey(vmName, key); !checked)
        co_return fail(checked.error().message);
    if (!isSettingValue(value))
        co_return fail(QStringLiteral("refused the value \"") + value + QLatin1Char('"'));
    // Key and value travel as one argument, such as `local.<vm>.cpus=4`, so both must have passed
    // their checks before being joined here.
    auto writing = KestroVanPlugin::runCommand(
        {QStringLiteral("set"), settingKey(vmName, key) + QLatin1Char('=') + value}, kGetSetLimit);
    Result<QString> written = co_await std::move(writing);
    co_return written;
}
