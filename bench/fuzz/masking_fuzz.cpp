// Secret masking of log texts and JSON bodies. Any text: no crash, no hang, output
// bounded by the input. A secret planted in a JSON body (at any depth, also as a JSON
// text quoted inside a string) or as a name=value / name: value pair in plain text is
// never in the masked output.
#include "fuzz_check.h"
#include "fuzz_input.h"

#include "utils/bounded_json.h"
#include "utils/masking.h"

#include <QString>

#include <string>

namespace {

using Json = nlohmann::ordered_json;

const char* const kSecretNames[] = {"password",  "verify_code", "key",         "token",
                                    "signature", "Token",       "newPassword", "KEY"};

// A value that cannot occur in the text around it by chance.
std::string secretValue(unsigned char choice) { return "S3cr3t" + std::to_string(choice) + "Zq"; }

// Where the secret goes in a decoded body: the first map found walking down.
void plant(Json& root, const std::string& name, const std::string& value) {
    Json* at = &root;
    for (int depth = 0; depth < 64; ++depth) {
        Json* next = nullptr;
        for (auto& element : *at) {
            if (element.is_object() || element.is_array()) {
                next = &element;
                break;
            }
        }
        if (!next || !next->is_object()) break;
        at = next;
    }
    if (at->is_object()) (*at)[name] = value;
}

void checkMasked(const QString& text, const std::string& secret) {
    const QString masked = masking::maskSecrets(text);
    FUZZ_CHECK(!masked.contains(QString::fromStdString(secret)));
}

// Plain text around a pair: no quotes or backslashes, so that the pair stands free.
std::string plainSurrounding(std::string_view part) {
    std::string text;
    for (const char c : part) {
        if (c != '"' && c != '\'' && c != '\\' && c != '\0') text.push_back(c);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const unsigned char choice = input.choice();
    const std::string name = kSecretNames[choice % std::size(kSecretNames)];
    const std::string secret = secretValue(choice);
    const std::string_view first = input.next();
    const std::string_view second = input.next();
    const std::string before = plainSurrounding(first);
    const std::string after = plainSurrounding(second);
    // A secret the text already holds outside any pair may show: only planted ones count.
    const bool planted = first.find(secret) == std::string_view::npos &&
                         before.find(secret) == std::string::npos &&
                         after.find(secret) == std::string::npos;

    // The text as it comes.
    const QString whole =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString masked = masking::maskSecrets(whole);
    FUZZ_CHECK(masked.size() <= whole.size() * 7 + 8);

    if (!planted) return 0;

    // A JSON body with a secret planted, as text and quoted inside another body.
    if (Result<Json> body = bounded_json::parse(first); body && body->is_object()) {
        plant(*body, name, secret);
        const std::string text = body->dump(-1, ' ', false, Json::error_handler_t::replace);
        checkMasked(QString::fromStdString(text), secret);
        const Json outer = {{"body", text}};
        checkMasked(
            QString::fromStdString(outer.dump(-1, ' ', false, Json::error_handler_t::replace)),
            secret);
        Json decoded = *body;
        masking::maskJson(decoded);
        FUZZ_CHECK(decoded.dump(-1, ' ', false, Json::error_handler_t::replace).find(secret) ==
                   std::string::npos);
    }

    // Pairs in plain text: a query, an argument, a map text.
    for (const char* sign : {"=", ": ", " = "}) {
        const std::string text = before + " " + name + sign + secret + " " + after;
        checkMasked(QString::fromStdString(text), secret);
    }
    checkMasked(QString::fromStdString(before + "?" + name + "=" + secret + "&" + after), secret);
    return 0;
}
