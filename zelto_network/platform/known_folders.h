#pragma once

#include <QString>

// The three places the node client works in. Built from the platform in `main`
// and installed process-wide; tests install temporary ones.
struct KnownFolders {
    QString appSupport;  // the client's per-user application-support folder
    QString documents;   // the user's documents folder
    QString install;     // the folder of the running executable and its shipped files

    // The folders of this user and this executable; creates the application-support
    // folder when it is missing. A folder the platform cannot name is empty.
    static KnownFolders fromPlatform();

    // The installed folders; the platform's until `setCurrent` is called.
    static KnownFolders current();
    static void setCurrent(KnownFolders folders);

    bool operator==(const KnownFolders&) const = default;
};
