#include "rpc_log.h"

#include "generated/protocol.h"
#include "logger.h"

using namespace Qt::StringLiterals;

namespace kestrovan {

namespace {

constexpr auto kHidden = "*hidden*";
constexpr auto kPassphraseKey = "local.passphrase";

QString formOf(const google::protobuf::Message& message) {
    return QString::fromStdString(typeName(message) + mapText(message));
}

bool asksForThePassphrase(const google::protobuf::Message* request) {
    const auto* get = dynamic_cast<const GetRequest*>(request);
    return get != nullptr && get->key() == kPassphraseKey;
}

QString loggedForm(const google::protobuf::Message& message, bool hideGetValue) {
    if (const auto* set = dynamic_cast<const SetRequest*>(&message);
        set && set->key() == kPassphraseKey) {
        SetRequest copy = *set;
        copy.set_val(kHidden);
        return formOf(copy);
    }
    if (const auto* ssh = dynamic_cast<const SSHInfoReply*>(&message)) {
        SSHInfoReply copy = *ssh;
        for (auto& [instance, info] : *copy.mutable_ssh_info()) info.set_priv_key_base64(kHidden);
        return formOf(copy);
    }
    if (const auto* get = dynamic_cast<const GetReply*>(&message); get && hideGetValue) {
        GetReply copy = *get;
        copy.set_value(kHidden);
        return formOf(copy);
    }
    return formOf(message);
}

// Launch progress is logged only at its start, its end and its steps without a percentage.
bool isLoggedLaunchReply(const LaunchReply& reply) {
    const std::string& percent = reply.launch_progress().percent_complete();
    return percent == "0" || percent == "100" || percent == "-1";
}

}  // namespace

QString loggedForm(const google::protobuf::Message& message,
                   const google::protobuf::Message* request) {
    return loggedForm(message, asksForThePassphrase(request));
}

ExchangeLog::ExchangeLog(const google::protobuf::Message& request, bool enabled)
    : m_enabled(enabled),
      m_hidesReplyValue(asksForThePassphrase(&request)),
      m_request(enabled ? loggedForm(request, false) : QString()) {}

void ExchangeLog::sent() const {
    if (m_enabled) Logger::info(u"Sent "_s + m_request);
}

void ExchangeLog::reply(const google::protobuf::Message& reply) const {
    if (!m_enabled) return;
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
