#pragma once

#include <QString>

// The places the node client works in. Built from the platform in `main`
// and installed process-wide; tests install temporary ones.
struct KnownFolders {
    // The client's own folder for what it writes, runs and loads: on Windows per machine,
    // below the program-data folder, only administrators' (platform/own_folder.h); per user
    // here. Empty when it could not be had.
    QString appSupport;
    QString documents;  // the user's documents folder
    QString install;    // the folder of the running executable and its shipped files
    // The per-user folder where earlier versions kept their files, read once as data at the
    // first start (utils/earlier_folder_import.h); empty when it is the client's own folder.
    QString earlier{};

    // The folders of this machine, user and executable. The application-support folder is
    // made or checked level by level and held open for the rest of the run. A folder the
    // platform cannot name is empty; for the application-support folder `refusal` then
    // says why.
    static KnownFolders fromPlatform(QString* refusal = nullptr);

    // The installed folders; the platform's until `setCurrent` is called.
    static KnownFolders current();
    static void setCurrent(KnownFolders folders);

    bool operator==(const KnownFolders&) const = default;
};
