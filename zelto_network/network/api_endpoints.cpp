/*
 * Builds the server base URLs from configuration keys along two paths. Required URLs pass the
 * lookup's Result through, so a failure reaches the caller and has to be handled there. Optional
 * ones turn a failed or empty lookup into a built-in address and therefore return a plain string.
 */
#include "network/api_endpoints.h"

#include "config/toml_config.h"

namespace {

Result<QString> configured(const char* key) { return TomlConfig::getUrl(QString::fromLatin1(key)); }

// The lookup's error is dropped without a log line, so a misspelt key shows only in the built-in
// address being used.
QString configuredOr(const QString& key, const char* fallback) {
    const Result<QString> value = TomlConfig::getUrl(key);
    return value && !value->isEmpty() ? *value : QString::fromLatin1(fallback);
}

}  // namespace

Result<QString> ApiEndpoints::webServerURLV3() { return configured("Network.WebServerURL"); }
Result<QString> ApiEndpoints::webServerURLV4() { return configured("Network.WebServerURLT4"); }
Result<QString> ApiEndpoints::nodeInfoURLV3() { return configured("Network.NodeInfoURL"); }
Result<QString> ApiEndpoints::nodeInfoURLV4() { return configured("Network.NodeInfoURLT4"); }
Result<QString> ApiEndpoints::agentServerV4() { return configured("Network.AgentServerURLT4"); }
Result<QString> ApiEndpoints::storageURL() { return configured("Network.StorageURL"); }

QString ApiEndpoints::locationBase() {
    return configuredOr(QStringLiteral("Network.LocationURL"), "https://location.zelto.network");
}

QString ApiEndpoints::agentDownloadBase() {
    return configuredOr(QStringLiteral("Downloads.AgentServerURL"),
                        "https://download.zelto.network");
}

QString ApiEndpoints::sysinternalsBase() {
    return configuredOr(QStringLiteral("Downloads.SysinternalsURL"),
                        "https://download.sysinternals.com");
}

QStringList ApiEndpoints::ipEchoBases() {
    static const char* const defaults[] = {
        "https://whois.pconline.com.cn", "https://ip.3322.net",     "https://api.ip.sb",
        "https://ip.useragentinfo.com",  "https://vv.video.qq.com", "https://ipv4.ip.mir6.com",
    };
    QStringList bases;
    // Keys count from 1 and the array from 0: i = 0 pairs IpLookup.Service1 with defaults[0], i =
    // 5 pairs IpLookup.Service6 with defaults[5]. The bound must match the array's length.
    for (int i = 0; i < 6; ++i)
        bases << configuredOr(QStringLiteral("IpLookup.Service%1").arg(i + 1), defaults[i]);
    return bases;
}
