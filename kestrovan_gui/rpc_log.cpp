/*
 * Writes daemon exchanges to the log with their secrets masked. A message is copied, the copy is
 * masked by field name and by setting key, and only then turned into text, so the message in use
 * keeps its values. ExchangeLog builds the request's text once and puts it into each later line,
 * and it remembers whether that request asked for the passphrase, because the masking of a
 * GetReply is decided by its request.
 */
#include "rpc_log.h"

#include "generated/protocol.h"
#include "logger.h"
#include "settings/daemon_settings.h"

#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace kestrovan {

namespace {

constexpr auto kHidden = "*hidden*";

QString formOf(const google::protobuf::Message& message) {
    return QString::fromStdString(typeName(message) + mapText(message));
}

// A null request, or one of another type, makes the cast null and the answer false.
bool asksForThePassphrase(const google::protobuf::Message* request) {
    const auto* get = dynamic_cast<const GetRequest*>(request);
    return get != nullptr && get->key() == kPassphraseSetting.toStdString();
}

// Fields that hold a secret whatever the message: passwords, passphrases, private keys
// and the cloud-init data, which may carry any of them.
bool isSecretField(const google::protobuf::FieldDescriptor& field) {
    const std::string& name = field.name();
    // Three of the tests match any part of the name, so old_password would count too; the
    // cloud-init name must match whole.
    return name.find("password") != std::string::npos ||
           name.find("passphrase") != std::string::npos ||
           name.find("priv_key") != std::string::npos || name == "cloud_init_user_data";
}

// Hides every secret text of `message` and of the messages inside it (map values
// included), in place.
void hideSecretFields(google::protobuf::Message& message) {
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Reflection* reflection = message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    // ListFields reports only fields that are set, so a secret that was not given is not made to
    // look present.
    reflection->ListFields(message, &fields);
    for (const FieldDescriptor* field : fields) {
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (!field->is_repeated()) {
                hideSecretFields(*reflection->MutableMessage(&message, field));
                continue;
            }
            // Reflection shows a map as a list of entry messages, so this loop also reaches
            // messages held as map values.
            for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                hideSecretFields(*reflection->MutableRepeatedMessage(&message, field, i));
        } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING && isSecretField(*field)) {
            if (!field->is_repeated()) {
                reflection->SetString(&message, field, kHidden);
                continue;
            }
            for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                reflection->SetRepeatedString(&message, field, i, kHidden);
        }
    }
}

QString loggedForm(const google::protobuf::Message& message, bool hideGetValue) {
    // New() makes an empty message of the same concrete type, which the casts below depend on.
    std::unique_ptr<google::protobuf::Message> copy(message.New());
    copy->CopyFrom(message);
    hideSecretFields(*copy);
    if (auto* set = dynamic_cast<SetRequest*>(copy.get());
        set && set->key() == kPassphraseSetting.toStdString())
        set->set_val(kHidden);
    // Masked even when the value is empty, so the line does not tell whether a passphrase is set.
    if (auto* get = dynamic_cast<GetReply*>(copy.get()); get && hideGetValue)
        get->set_value(kHidden);
    return formOf(*copy);
}

// Launch progress is logged only at its start, its end and its steps without a percentage.
bool isLoggedLaunchReply(const LaunchReply& reply) {
    // The percentage is compared as text. A reply without launch progress reads as an empty
    // percentage here and counts as not logged.
    const std::string& percent = reply.launch_progress().percent_complete();
    return percent == "0" || percent == "100" || percent == "-1";
}

}  // namespace

QString loggedForm(const google::protobuf::Message& message,
                   const google::protobuf::Message* request) {
    return loggedForm(message, asksForThePassphrase(request));
}

// With logging off the request is neither copied nor masked. The false is enough here, as that
// flag only affects a GetReply.
ExchangeLog::ExchangeLog(const google::protobuf::Message& request, bool enabled)
    : m_enabled(enabled),
      m_hidesReplyValue(asksForThePassphrase(&request)),
      m_request(enabled ? loggedForm(request, false) : QString()) {}

void ExchangeLog::sent() const {
    if (m_enabled) Logger::info(u"Sent "_s + m_request);
}

void ExchangeLog::reply(const google::protobuf::Message& reply) const {
    if (!m_enabled) return;
    // Leaves before the reply is copied and masked, so skipped progress steps cost little.
    if (const auto* launch = dynamic_cast<const LaunchReply*>(&reply);
        launch && !isLoggedLaunchReply(*launch))
        return;
    Logger::info(m_request + u" received "_s + loggedForm(reply, m_hidesReplyValue));
}

void ExchangeLog::done() const {
    if (m_enabled) Logger::info(m_request + u" is done"_s);
}

void ExchangeLog::error(const RpcError& error) const {
    if (m_enabled) Logger::error(m_request + u" received an error"_s, error.toString());
}

}  // namespace kestrovan
