#pragma once

#include "fake_api_server.h"
#include "support/temp_folders.h"

#include <QString>

// The maker's servers for one test: the HTTPS stand-in on a free loopback port, its
// test authority trusted by this process's TLS configuration, the asset configuration
// pointing every base URL at it, temporary known folders with an open preference store
// and a work folder, and connectivity reported as present.
class ApiStandIn {
public:
    ApiStandIn();
    ~ApiStandIn();
    ApiStandIn(const ApiStandIn&) = delete;
    ApiStandIn& operator=(const ApiStandIn&) = delete;

    FakeApiServer& server() { return _server; }
    QString base() const { return _server.baseUrl(); }
    const TempFolders& folders() const { return _folders; }
    QString workFolder() const;

    // The asset configuration with every server key set to `base`.
    static QString configText(const QString& base);
    // Loads a configuration with `key` left out, for configuration-error checks.
    void loadConfigWithout(const QString& key) const;

private:
    TempFolders _folders;
    FakeApiServer _server;
};
