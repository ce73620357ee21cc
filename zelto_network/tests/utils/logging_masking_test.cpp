/*
 * Checks that values of secret names are replaced by a fixed mask while the text around them is
 * kept. maskSecrets() works on text of many forms, from whole JSON to log lines, URLs and command
 * lines; maskJson() changes a parsed value in place; isSecretName() decides on a name alone. One
 * table compares exact results, a second feeds in very long and very deep texts on a small stack,
 * and the last tests call the two smaller functions directly.
 */
#include "support/small_stack.h"
#include "utils/masking.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

namespace {

struct MaskCase {
    const char* what;
    const char* input;
    const char* expected;
};
// GoogleTest finds this by the argument's type, so it must stay in the namespace of MaskCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.what; }

class MaskSecretsTest : public ::testing::TestWithParam<MaskCase> {};

// The complete output is compared, so masking too much fails as well as masking too little.
TEST_P(MaskSecretsTest, HidesSecretValuesAndNothingElse) {
    EXPECT_EQ(masking::maskSecrets(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().expected));
}

// "password" counts anywhere in a name, while names such as key and token must match whole:
// "keys", "monkey" and "tokens" stay. In JSON a number or an object becomes the quoted mask, so
// {"Token":7} turns into {"Token":"******"}. In plain text a value after "=" ends at a blank, "&"
// or "#", but one after ":" runs past blanks to a comma or line break: "password: hunter22 x"
// loses the x too. An empty value is masked as well and doesn't hide the next pair.
INSTANTIATE_TEST_SUITE_P(
    Texts, MaskSecretsTest,
    ::testing::Values(
        MaskCase{"whole JSON body", R"({"account":"a@b.c","verify_code":"123456"})",
                 R"({"account":"a@b.c","verify_code":"******"})"},
        MaskCase{"nested and inside lists",
                 R"({"data":{"list":[{"key":"k1"},{"Token":7}],"code":0}})",
                 R"({"data":{"list":[{"key":"******"},{"Token":"******"}],"code":0}})"},
        MaskCase{"any name holding password",
                 R"({"newPassword":"x","password_confirm":"y","pass":"z"})",
                 R"({"newPassword":"******","password_confirm":"******","pass":"z"})"},
        MaskCase{"JSON text inside a JSON string",
                 R"({"body":"{\"signature\":\"abc\",\"hash\":\"h\"}"})",
                 R"({"body":"{\"signature\":\"******\",\"hash\":\"h\"}"})"},
        MaskCase{"JSON inside a log line",
                 R"([HttpClient]: POST body: {"token":"t0k","node_id":"n1"} done)",
                 R"([HttpClient]: POST body: {"token":"******","node_id":"n1"} done)"},
        MaskCase{"URL query", "[HttpClient]: GET https://h/api?key=abc&node=1&verify_code=99#top",
                 "[HttpClient]: GET https://h/api?key=******&node=1&verify_code=******#top"},
        MaskCase{"command-line argument",
                 "bind --working-dir=C:\\w --key=secret --web-url=https://x",
                 "bind --working-dir=C:\\w --key=****** --web-url=https://x"},
        MaskCase{"map text form", "{controllerPath: C:\\c.exe, key: secret, serverUrl: https://x}",
                 "{controllerPath: C:\\c.exe, key: ******, serverUrl: https://x}"},
        MaskCase{"names that only look alike", R"({"keys":["income"],"monkey":"m","tokens":1})",
                 R"({"keys":["income"],"monkey":"m","tokens":1})"},
        MaskCase{"plain text", "nothing secret here: key rings", "nothing secret here: key rings"},
        MaskCase{"broken JSON is still masked", R"({"token":"abc", )", R"({"token":"******", )"},
        MaskCase{"plain-text reply pairs", "denied: key=k-123&x=1, token: t-456\nnext",
                 "denied: key=******&x=1, token: ******\nnext"},
        MaskCase{"quoted plain-text values", R"(Token = "a b c" and password='x y')",
                 R"(Token = ****** and password=******)"},
        MaskCase{"escaped JSON inside a text", R"(body: {\"verify_code\":\"12 34\",\"a\":1})",
                 R"(body: {\"verify_code\":\"******\",\"a\":1})"},
        MaskCase{"nested value of a secret", R"(x {"signature":{"r":[1,2]},"n":1)",
                 R"(x {"signature":"******","n":1)"},
        MaskCase{"a scope is no pair", "std::key::value", "std::key::value"},
        MaskCase{"an empty value before the next pair", "verify_code= password: hunter22 x",
                 "verify_code=****** password: ******"},
        MaskCase{"a value that looks like a name", "x password: hunter22 :{y",
                 "x password: ******"}),
    [](const ::testing::TestParamInfo<MaskCase>& info) {
        // Test names may hold only letters, digits and underscores, which the descriptions don't
        // keep to, so the index is used. A row added in the middle renames the cases after it.
        return "case" + std::to_string(info.index);
    });

// Masking fails closed: no length or nesting of a text lets a secret after it through.
struct HostileText {
    // Also serves as the test's name, so it must be unique and free of blanks and punctuation
    // other than underscores.
    const char* label;
    // Builds the text when the test runs, so the huge strings aren't made while the tests are
    // being registered.
    std::function<QString()> make;
};
void PrintTo(const HostileText& c, std::ostream* os) { *os << c.label; }

class MaskHostileTextTest : public ::testing::TestWithParam<HostileText> {};

// The small stack makes a walk that recurses once per nesting level fail here. The rest of the
// text isn't compared, but a mask must be present, so returning nothing at all doesn't pass.
TEST_P(MaskHostileTextTest, MasksTheSecretBehindIt) {
    const QString text = GetParam().make();
    const QString masked =
        testing_support::onSmallStack([&] { return masking::maskSecrets(text); });
    EXPECT_FALSE(masked.contains(QLatin1String("after-secret")));
    EXPECT_TRUE(masked.contains(QLatin1String(masking::kMask)));
}

QString longValue() { return QString(30000, QLatin1Char('x')); }
// Gives 120,000 brackets around the inner text, with the secret at the deepest point.
QString deeplyNested(const QString& inner) {
    return QString(60000, QLatin1Char('[')) + inner + QString(60000, QLatin1Char(']'));
}

// Length and depth are each tried as a whole JSON text and inside a log line, and length in a URL
// query too. The secret comes after the long value or inside the nesting, so giving up partway and
// returning the remainder unmasked would expose it.
INSTANTIATE_TEST_SUITE_P(
    Texts, MaskHostileTextTest,
    ::testing::Values(HostileText{"long_value_in_a_log_line",
                                  []() -> QString {
                                      return QStringLiteral("Data: {\"note\":\"") + longValue() +
                                             QStringLiteral("\",\"token\":\"after-secret\"} end");
                                  }},
                      HostileText{"long_value_in_json",
                                  []() -> QString {
                                      return QStringLiteral("{\"note\":\"") + longValue() +
                                             QStringLiteral("\",\"token\":\"after-secret\"}");
                                  }},
                      HostileText{"long_query_value",
                                  []() -> QString {
                                      return QStringLiteral("GET /a?note=") + longValue() +
                                             QStringLiteral("&key=after-secret");
                                  }},
                      HostileText{"deep_json",
                                  []() -> QString {
                                      return deeplyNested(
                                          QStringLiteral("{\"token\":\"after-secret\"}"));
                                  }},
                      HostileText{"deep_json_in_a_log_line",
                                  []() -> QString {
                                      return QStringLiteral("Data: ") +
                                             deeplyNested(
                                                 QStringLiteral("{\"token\":\"after-secret\"}"));
                                  }}),
    [](const auto& info) { return std::string(info.param.label); });

// ordered_json keeps the keys as they were parsed; the plain json type would sort them and "a"
// would come first in the dump. The object under "signature" is replaced as a whole, while the
// list is walked to reach the password in it.
TEST(MaskJsonTest, ReplacesValuesOfAnyTypeInPlace) {
    auto body =
        nlohmann::ordered_json::parse(R"({"z":1,"signature":{"r":1},"a":[{"password":5}]})");
    masking::maskJson(body);
    EXPECT_EQ(body.dump(), R"({"z":1,"signature":"******","a":[{"password":"******"}]})");
}

// "userPassWord" matches by the part it contains. "code" alone is no secret name, although
// "verify_code" is.
TEST(MaskJsonTest, SecretNamesIgnoreLetterCase) {
    EXPECT_TRUE(masking::isSecretName(u"VERIFY_CODE"));
    EXPECT_TRUE(masking::isSecretName(u"userPassWord"));
    EXPECT_FALSE(masking::isSecretName(u"code"));
}

}  // namespace
