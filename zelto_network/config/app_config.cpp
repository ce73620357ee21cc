/*
 * Builds documentation links by joining strings at call time. The English links rest on a
 * constant, while the Chinese ones read a base that is shared by the whole process and guarded by
 * a mutex. A link fetched before setEnUrl therefore keeps the old base, and one fetched afterwards
 * has the new one. The debug check is separate and needs TomlConfig to be loaded first.
 */
#include "config/app_config.h"

#include "config/toml_config.h"

#include <mutex>

namespace {

// The Chinese documentation space until the server names another base.
constexpr auto kBuiltInChineseBase = "https://docs.zelto.network/zh";
// The segment of the Chinese documentation space that most pages live under.
constexpr auto kChineseSpace = "/zelto-network";

constexpr auto kEnglishDocs = "https://docs.zelto.network/en/zelto-network";

// The mutex guards value, since one thread may replace the base while another builds a link.
struct Base {
    std::mutex mutex;
    QString value = QString::fromLatin1(kBuiltInChineseBase);
};

// Created on first use, which C++ makes thread-safe.
Base& base() {
    static Base instance;
    return instance;
}

// The path must bring its own leading slash, because nothing is inserted between the parts.
QString english(const char* path) {
    return QString::fromLatin1(kEnglishDocs) + QString::fromLatin1(path);
}
QString chineseInSpace(const char* path) {
    return AppConfig::chineseDocsBase() + QString::fromLatin1(kChineseSpace) +
           QString::fromLatin1(path);
}
// For pages that sit directly under the base: "/pcdn-participation-guide" follows it without the
// "/zelto-network" segment.
QString chineseOutsideSpace(const char* path) {
    return AppConfig::chineseDocsBase() + QString::fromLatin1(path);
}

}  // namespace

// The comparison is case-sensitive, so "Debug" gives false.
Result<bool> AppConfig::isDebug() {
    const Result<QString> env = TomlConfig::getUrl(QStringLiteral("BuildConfig.Env"));
    if (!env) return env.error();
    return *env == QLatin1String("debug");
}

// Despite its name it changes the Chinese links only. The base should come without a trailing
// slash, as the paths start with one.
void AppConfig::setEnUrl(const QString& newBase) {
    if (newBase.isEmpty()) return;
    Base& b = base();
    std::lock_guard lock(b.mutex);
    if (newBase != b.value) b.value = newBase;
}

// Returns a copy made under the lock. The mutex is not recursive, so a caller must not hold it
// already.
QString AppConfig::chineseDocsBase() {
    Base& b = base();
    std::lock_guard lock(b.mutex);
    return b.value;
}

QString AppConfig::t4WebUrlEN() { return english("/pcdn/participation-guide"); }
QString AppConfig::t4WebUrlZH() { return chineseOutsideSpace("/pcdn-participation-guide"); }
QString AppConfig::t4urlEn() { return english("/pcdn/test-network"); }
QString AppConfig::t4urlCn() { return chineseInSpace("/pcdn/test-network"); }
QString AppConfig::t3urlEn() { return english("/storage/test-network"); }
QString AppConfig::t3urlCn() { return chineseInSpace("/storage/test-network"); }
QString AppConfig::walletUrlEn() { return english("/wallet/bind-earning-wallet"); }
QString AppConfig::walletUrlCn() { return chineseInSpace("/wallet/bind-earning-wallet"); }
QString AppConfig::usdcWalletUrlEn() { return english("/wallet/bind-usdc-wallet"); }
QString AppConfig::usdcWalletUrlCn() { return chineseInSpace("/wallet/bind-usdc-wallet"); }
QString AppConfig::t4WebUrlNodeRewardsEN() { return english("/pcdn/increase-node-rewards"); }
QString AppConfig::t4WebUrlNodeRewardsZH() { return chineseInSpace("/pcdn/increase-node-rewards"); }
QString AppConfig::helpCn2() { return chineseInSpace("/client/windows-faq"); }
QString AppConfig::t4MajorHelpUrlEn() { return english("/pcdn/install-windows-pro"); }
QString AppConfig::t4MajorHelpUrlCn() { return chineseInSpace("/pcdn/install-windows-pro"); }
QString AppConfig::t4HomeHelpUrlEn() { return english("/pcdn/install-windows-home"); }
QString AppConfig::t4HomeHelpUrlCn() { return chineseOutsideSpace("/pcdn-install-windows-home"); }
