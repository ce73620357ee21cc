/*
 * Sets up a test's API environment in the constructor and undoes the process-wide parts in the
 * destructor. The server listens first, because its base URL is written into the generated TOML
 * text that is then loaded as the configuration. A step that fails throws, so a test does not go
 * on with half an environment.
 */
#include "support/api_stand_in.h"

#include "config/toml_config.h"
#include "network/network_checker.h"
#include "utils/preferences_helper.h"

#include <QDir>

#include <stdexcept>

ApiStandIn::ApiStandIn() {
    if (!_server.listen()) throw std::runtime_error("the API stand-in cannot listen");
    FakeApiServer::trustTestAuthority();
    NetworkChecker::setProbe([] { return true; });
    if (!PreferencesHelper::init()) throw std::runtime_error("the preference store cannot open");
    if (!TomlConfig::loadText(configText(base())).isEmpty())
        throw std::runtime_error("the configuration is invalid");
    QDir().mkpath(workFolder());
}

ApiStandIn::~ApiStandIn() {
    // Members are destroyed after this body, so the configuration goes while the server it points
    // at still exists.
    TomlConfig::unload();
    NetworkChecker::setProbe({});
}

QString ApiStandIn::workFolder() const {
    return QDir(_folders.appSupport()).filePath(QStringLiteral("zelto_network_agent"));
}

QString ApiStandIn::configText(const QString& base) {
    QString text = QStringLiteral("[Network]\n");
    for (const char* key : {"WebServerURL", "WebServerURLT4", "NodeInfoURL", "NodeInfoURLT4",
                            "AgentServerURLT4", "StorageURL", "LocationURL"})
        text += QStringLiteral("  %1 = \"%2\"\n").arg(QLatin1String(key), base);
    text += QStringLiteral(
                "[Downloads]\n  AgentServerURL = \"%1\"\n  SysinternalsURL = \"%1\"\n[IpLookup]\n")
                .arg(base);
    for (int i = 1; i <= 6; ++i) text += QStringLiteral("  Service%1 = \"%2\"\n").arg(i).arg(base);
    text += QStringLiteral("[BuildConfig]\n  Env = \"release\"\n");
    return text;
}

void ApiStandIn::loadConfigWithout(const QString& key) const {
    QStringList lines = configText(base()).split(QLatin1Char('\n'));
    // The match includes " =", so leaving out `NodeInfoURL` keeps `NodeInfoURLT4`.
    // `AgentServerURL` is matched under [Downloads], since lines are compared without their
    // section.
    lines.removeIf(
        [&](const QString& line) { return line.trimmed().startsWith(key + QLatin1String(" =")); });
    TomlConfig::loadText(lines.join(QLatin1Char('\n')));
}
