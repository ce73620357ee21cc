// The GUI's reading of the daemon's protocol messages and their logged text form. Any
// bytes, read as any message type: no crash; the logged form, the map text and the JSON
// form of what was read are bounded by the input. The daemon's secrets (SSH private keys,
// the passphrase set or read) never show in the logged form.
#include "fuzz_check.h"
#include "fuzz_input.h"

#include "generated/protocol.h"
#include "logger.h"
#include "rpc_log.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

using Factory = std::unique_ptr<google::protobuf::Message> (*)();

template <class M>
std::unique_ptr<google::protobuf::Message> make() {
    return std::make_unique<M>();
}

const Factory kTypes[] = {
    make<kestrovan::InfoReply>,     make<kestrovan::LaunchReply>,  make<kestrovan::FindReply>,
    make<kestrovan::NetworksReply>, make<kestrovan::SSHInfoReply>, make<kestrovan::GetReply>,
    make<kestrovan::SetReply>,      make<kestrovan::VersionReply>, make<kestrovan::DaemonInfoReply>,
    make<kestrovan::StartReply>,    make<kestrovan::StopReply>,    make<kestrovan::SuspendReply>,
    make<kestrovan::DeleteReply>,   make<kestrovan::MountReply>,   make<kestrovan::UmountReply>,
    make<kestrovan::LaunchRequest>, make<kestrovan::SetRequest>,   make<kestrovan::MountRequest>,
};

// `secret` never in the logged form of `message`, unless the form already holds it with
// the secret hidden (a host name that happens to equal it, say).
void checkHidden(const google::protobuf::Message& message, const google::protobuf::Message& hidden,
                 const std::string& secret, const google::protobuf::Message* request = nullptr) {
    if (secret.size() < 4) return;
    const QString needle = QString::fromStdString(secret);
    if (kestrovan::loggedForm(hidden, request).contains(needle)) return;
    FUZZ_CHECK(!kestrovan::loggedForm(message, request).contains(needle));
}

void checkSecrets(const google::protobuf::Message& message) {
    if (const auto* ssh = dynamic_cast<const kestrovan::SSHInfoReply*>(&message)) {
        kestrovan::SSHInfoReply hidden = *ssh;
        for (auto& [name, info] : *hidden.mutable_ssh_info()) info.clear_priv_key_base64();
        for (const auto& [name, info] : ssh->ssh_info())
            checkHidden(*ssh, hidden, info.priv_key_base64());
    }
    if (const auto* set = dynamic_cast<const kestrovan::SetRequest*>(&message)) {
        kestrovan::SetRequest passphrase = *set;
        passphrase.set_key("local.passphrase");
        kestrovan::SetRequest hidden = passphrase;
        hidden.clear_val();
        checkHidden(passphrase, hidden, set->val());
    }
    if (const auto* get = dynamic_cast<const kestrovan::GetReply*>(&message)) {
        kestrovan::GetRequest request;
        request.set_key("local.passphrase");
        kestrovan::GetReply hidden = *get;
        hidden.clear_value();
        checkHidden(*get, hidden, get->value(), &request);
    }
}

bool isControl(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

// The log's text form of any text: no control character survives the escaping, and a
// capped text stays within the limit (its note of what was left out aside).
void checkLogText(std::string_view bytes, bool large) {
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const QString escaped = kestrovan::logging::escapeControl(text);
    FUZZ_CHECK(std::none_of(escaped.begin(), escaped.end(), isControl));
    if (!large || text.isEmpty()) return;
    while (text.size() * 3 <= kestrovan::logging::kLoggedTextLimit) text += text;
    const QByteArray capped = kestrovan::logging::capLoggedText(text).toUtf8();
    FUZZ_CHECK(capped.size() <= kestrovan::logging::kLoggedTextLimit + 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const unsigned char choice = input.choice();
    const std::string_view bytes = input.rest();
    checkLogText(bytes, (choice & 0x80) != 0);
    const std::unique_ptr<google::protobuf::Message> message = kTypes[choice % std::size(kTypes)]();
    if (!kestrovan::readMessage(bytes, *message)) return 0;

    const std::size_t bound = 64 * bytes.size() + 256;
    FUZZ_CHECK(kestrovan::mapText(*message).size() <= bound);
    FUZZ_CHECK(kestrovan::toJson(*message).size() <= bound);
    const QString logged = kestrovan::loggedForm(*message);
    FUZZ_CHECK(static_cast<std::size_t>(logged.size()) <= bound);
    checkSecrets(*message);
    return 0;
}
