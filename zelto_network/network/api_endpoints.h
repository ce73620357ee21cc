#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

// The base URLs of the maker's servers, read from the asset configuration at every
// call, so a changed configuration takes effect at once. A missing key, or one that
// holds no text, is the configuration's error.
class ApiEndpoints {
public:
    ApiEndpoints() = delete;

    static Result<QString> webServerURLV3();  // Network.WebServerURL
    static Result<QString> webServerURLV4();  // Network.WebServerURLT4
    static Result<QString> nodeInfoURLV3();   // Network.NodeInfoURL
    static Result<QString> nodeInfoURLV4();   // Network.NodeInfoURLT4
    static Result<QString> agentServerV4();   // Network.AgentServerURLT4
    static Result<QString> storageURL();      // Network.StorageURL

    // Servers whose addresses the product fixes. The configuration may still name others
    // (Network.LocationURL, Downloads.AgentServerURL, Downloads.SysinternalsURL,
    // IpLookup.Service1 … IpLookup.Service6): these are optional keys beside the six base
    // URLs, kept so that the demo, the tests and a staging build reach a local stand-in of
    // every server the client talks to instead of the public hosts. An absent or empty key
    // is no error here: the fixed address is used, as if the key did not exist.
    static QString locationBase();
    static QString agentDownloadBase();
    static QString sysinternalsBase();
    // The six IP echo services' bases in the order they are asked.
    static QStringList ipEchoBases();
};
