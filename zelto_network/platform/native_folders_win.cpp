/*
 * Asks the shell anew on every call, creating the two per-user folders when absent but not the
 * program-data folder.
 */
#include "platform/native_folders.h"

#include "platform/known_folder_win.h"

namespace platform {

std::optional<std::filesystem::path> userDataFolder() {
    return knownFolder(FOLDERID_RoamingAppData, KF_FLAG_CREATE);
}

std::optional<std::filesystem::path> ownDataFolder() { return knownFolder(FOLDERID_ProgramData); }

std::optional<std::filesystem::path> documentsFolder() {
    return knownFolder(FOLDERID_Documents, KF_FLAG_CREATE);
}

}  // namespace platform
