#pragma once

#include "common/result.h"

#include <QString>

// Links to the documentation pages in English and Chinese, and whether this is a
// debug build. A Chinese link is the replaceable Chinese documentation base followed
// by a fixed path.
class AppConfig {
public:
    AppConfig() = delete;

    // Whether the asset configuration's "BuildConfig.Env" is "debug"; the lookup's
    // failure when the key is missing.
    static Result<bool> isDebug();

    // Replaces the Chinese documentation base when `base` is not empty and differs.
    static void setEnUrl(const QString& base);
    static QString chineseDocsBase();

    static QString t4WebUrlEN();
    static QString t4WebUrlZH();
    static QString t4urlEn();
    static QString t4urlCn();
    static QString t3urlEn();
    static QString t3urlCn();
    static QString walletUrlEn();
    static QString walletUrlCn();
    static QString usdcWalletUrlEn();
    static QString usdcWalletUrlCn();
    static QString t4WebUrlNodeRewardsEN();
    static QString t4WebUrlNodeRewardsZH();
    static QString helpCn2();
    static QString t4MajorHelpUrlEn();
    static QString t4MajorHelpUrlCn();
    static QString t4HomeHelpUrlEn();
    static QString t4HomeHelpUrlCn();
};
