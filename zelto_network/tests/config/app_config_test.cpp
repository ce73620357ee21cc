/*
 * Checks the documentation links and the error codes against their tables. The Chinese links are
 * built from a replaceable base held for the whole process, so they are kept as getters and read
 * after the base is set. The error codes are checked through the translation tables, which must be
 * loaded before a message is asked for.
 */
#include "config/app_config.h"
#include "config/error_code_config.h"
#include "l10n/translation.h"
#include "support/run_task.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Link {
    const char* name;
    std::function<QString()> get;
};

// Getters are stored instead of texts, so each call sees the base that is set at that moment. A
// stored text would keep the old one.
const Link kChinese[] = {
    {"t4WebUrlZH", AppConfig::t4WebUrlZH},
    {"t4urlCn", AppConfig::t4urlCn},
    {"t3urlCn", AppConfig::t3urlCn},
    {"walletUrlCn", AppConfig::walletUrlCn},
    {"usdcWalletUrlCn", AppConfig::usdcWalletUrlCn},
    {"t4WebUrlNodeRewardsZH", AppConfig::t4WebUrlNodeRewardsZH},
    {"helpCn2", AppConfig::helpCn2},
    {"t4MajorHelpUrlCn", AppConfig::t4MajorHelpUrlCn},
    {"t4HomeHelpUrlCn", AppConfig::t4HomeHelpUrlCn},
};

const Link kEnglish[] = {
    {"t4WebUrlEN", AppConfig::t4WebUrlEN},
    {"t4urlEn", AppConfig::t4urlEn},
    {"t3urlEn", AppConfig::t3urlEn},
    {"walletUrlEn", AppConfig::walletUrlEn},
    {"usdcWalletUrlEn", AppConfig::usdcWalletUrlEn},
    {"t4WebUrlNodeRewardsEN", AppConfig::t4WebUrlNodeRewardsEN},
    {"t4MajorHelpUrlEn", AppConfig::t4MajorHelpUrlEn},
    {"t4HomeHelpUrlEn", AppConfig::t4HomeHelpUrlEn},
};

class AppConfigLinks : public ::testing::Test {
protected:
    // Despite its name, setEnUrl replaces the base that chineseDocsBase returns. The fixture notes
    // the built-in base first and puts it back afterwards, so no test leaves its own base to the
    // next.
    AppConfigLinks() : _builtIn(AppConfig::chineseDocsBase()) {}
    ~AppConfigLinks() override { AppConfig::setEnUrl(_builtIn); }
    QString _builtIn;
};

TEST_F(AppConfigLinks, ChineseLinksFollowTheDocumentationBase) {
    const QString base = "https://gitbook.example/zh-space";
    AppConfig::setEnUrl(base);
    EXPECT_EQ(AppConfig::chineseDocsBase(), base);
    int inSpace = 0;
    // The rest after the base begins with a slash, so field 0 is empty and field 1 is the space:
    // "/abc/page" gives "abc".
    const QString space = AppConfig::t4urlCn().mid(base.size()).section('/', 1, 1);
    for (const Link& link : kChinese) {
        const QString url = link.get();
        EXPECT_TRUE(url.startsWith(base + "/")) << link.name;
        if (url.mid(base.size()).section('/', 1, 1) == space) ++inSpace;
    }
    // Nine links are listed and two lie elsewhere, which leaves seven. The two checks below pin
    // down which ones they are, since the count alone would also hold with other exceptions.
    EXPECT_EQ(inSpace, 7)
        << "all but the participation guide and the Windows Home guide lie in one space";
    EXPECT_NE(AppConfig::t4WebUrlZH().mid(base.size()).section('/', 1, 1), space);
    EXPECT_NE(AppConfig::t4HomeHelpUrlCn().mid(base.size()).section('/', 1, 1), space);
}

TEST_F(AppConfigLinks, AnEmptyOrEqualBaseChangesNothing) {
    AppConfig::setEnUrl("");
    EXPECT_EQ(AppConfig::chineseDocsBase(), _builtIn);
    AppConfig::setEnUrl(_builtIn);
    EXPECT_EQ(AppConfig::chineseDocsBase(), _builtIn);
}

TEST_F(AppConfigLinks, EveryLinkIsAnAbsoluteWebLink) {
    // Strict mode rejects a malformed link, while the tolerant default would repair some mistakes,
    // such as a stray space, and hide them.
    const auto check = [](const Link& link) {
        const QUrl url(link.get(), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid() && url.scheme() == "https" && !url.host().isEmpty()) << link.name;
    };
    for (const Link& link : kChinese) check(link);
    for (const Link& link : kEnglish) check(link);
}

TEST(ErrorCodeConfig, KnownCodesGiveTheirTranslationUnknownOnesNone) {
    ASSERT_EQ(testing_support::runTask(Translation::instance().loadTranslations()), "");
    ASSERT_EQ(ErrorCodeConfig::translationKey(-976), "error_daemon_stop_failed");
    EXPECT_EQ(ErrorCodeConfig::getMessage(-976), l10n::text("error_daemon_stop_failed"));
    EXPECT_EQ(ErrorCodeConfig::translationKey(1026), "error_invalid_code");
    // -975 and 1027 lie right beside the known codes -976 and 1026, so a lookup by range instead
    // of by exact code would show up here.
    for (const int unknown : {1009, 0, -1000, -975, 1027}) {
        EXPECT_FALSE(ErrorCodeConfig::getMessage(unknown)) << unknown;
    }
}

TEST(ErrorCodeConfig, EveryCodeHasATextInBothLanguages) {
    ASSERT_EQ(testing_support::runTask(Translation::instance().loadTranslations()), "");
    const auto& tables = Translation::instance().tables();
    int codes = 0;
    // The codes cannot be listed from outside, so all 2101 numbers from -1000 to 1100 are tried
    // and those without a key skipped. The fixed total of 36 makes an added or lost code visible;
    // a code beyond these bounds would not be counted.
    for (int code = -1000; code <= 1100; ++code) {
        const auto key = ErrorCodeConfig::translationKey(code);
        if (!key) continue;
        ++codes;
        for (const char* locale : {"en_US", "zh_CN"}) {
            EXPECT_TRUE(tables.value(locale).contains(*key))
                << locale << " lacks " << key->toStdString();
        }
    }
    EXPECT_EQ(codes, 36);
}

}  // namespace
