#include "utils/masking.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

struct MaskCase {
    const char* what;
    const char* input;
    const char* expected;
};
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.what; }

class MaskSecretsTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskSecretsTest, HidesSecretValuesAndNothingElse) {
    EXPECT_EQ(masking::maskSecrets(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MaskSecretsTest,
    ::testing::Values(
        MaskCase{"whole JSON body", R"({"account":"a@b.c","verify_code":"123456"})",
                 R"({"account":"a@b.c","verify_code":"******"})"},
        MaskCase{"nested and inside lists", R"({"data":{"list":[{"key":"k1"},{"Token":7}],"code":0}})",
                 R"({"data":{"list":[{"key":"******"},{"Token":"******"}],"code":0}})"},
        MaskCase{"any name holding password", R"({"newPassword":"x","password_confirm":"y","pass":"z"})",
                 R"({"newPassword":"******","password_confirm":"******","pass":"z"})"},
        MaskCase{"JSON text inside a JSON string", R"({"body":"{\"signature\":\"abc\",\"hash\":\"h\"}"})",
                 R"({"body":"{\"signature\":\"******\",\"hash\":\"h\"}"})"},
        MaskCase{"JSON inside a log line", R"([HttpClient]: POST body: {"token":"t0k","node_id":"n1"} done)",
                 R"([HttpClient]: POST body: {"token":"******","node_id":"n1"} done)"},
        MaskCase{"URL query", "[HttpClient]: GET https://h/api?key=abc&node=1&verify_code=99#top",
                 "[HttpClient]: GET https://h/api?key=******&node=1&verify_code=******#top"},
        MaskCase{"command-line argument", "bind --working-dir=C:\\w --key=secret --web-url=https://x",
                 "bind --working-dir=C:\\w --key=****** --web-url=https://x"},
        MaskCase{"map text form", "{controllerPath: C:\\c.exe, key: secret, serverUrl: https://x}",
                 "{controllerPath: C:\\c.exe, key: ******, serverUrl: https://x}"},
        MaskCase{"names that only look alike", R"({"keys":["income"],"monkey":"m","tokens":1})",
                 R"({"keys":["income"],"monkey":"m","tokens":1})"},
        MaskCase{"plain text", "nothing secret here: key rings", "nothing secret here: key rings"},
        MaskCase{"broken JSON is still masked", R"({"token":"abc", )", R"({"token":"******", )"}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return "case" + std::to_string(info.index); });

TEST(MaskJsonTest, ReplacesValuesOfAnyTypeInPlace) {
    auto body = nlohmann::ordered_json::parse(R"({"z":1,"signature":{"r":1},"a":[{"password":5}]})");
    masking::maskJson(body);
    EXPECT_EQ(body.dump(), R"({"z":1,"signature":"******","a":[{"password":"******"}]})");
}

TEST(MaskJsonTest, SecretNamesIgnoreLetterCase) {
    EXPECT_TRUE(masking::isSecretName(u"VERIFY_CODE"));
    EXPECT_TRUE(masking::isSecretName(u"userPassWord"));
    EXPECT_FALSE(masking::isSecretName(u"code"));
}

}  // namespace
