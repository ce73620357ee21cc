/*
 * Opens a folder by walking down from the drive's root, each level through the handle of its
 * parent, and collects the handles in `levels` with the folder last. A refusal at any level drops
 * every hold and leaves just the error. The last handle later serves to change the folder's
 * rights. Removal gives that handle up, opens the name again through the parent and compares
 * identities before it marks the folder for deletion.
 */
#include "platform/storage_folder.h"

#include "platform/folder_levels_win.h"
#include "platform/long_path_win.h"
#include "platform/utf8_text_win.h"

#include <windows.h>

#include <cstdio>

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace folder_levels;

// The volume's serial number and the 128-bit file number: unique on the machine while the
// folder exists (the 64-bit number of the older call is not, on ReFS).
std::string identityOf(HANDLE handle, std::string& identity) {
    // Returns the reason for a failure, empty on success; `identity` is written only on success.
    FILE_ID_INFO id{};
    if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof(id)))
        return errorText("its identity cannot be read", GetLastError());
    // Sixteen digits for the volume, a dash, 32 digits for the file number and the closing null:
    // 50 characters.
    char text[16 + 1 + 32 + 1];
    int at = std::snprintf(text, sizeof(text), "%016llx-",
                           static_cast<unsigned long long>(id.VolumeSerialNumber));
    // Runs from the last byte to the first, so the number reads with its highest digits in front:
    // an identifier whose first byte is 0x2a and whose others are zero ends in "002a".
    for (int i = 15; i >= 0; --i)
        at += std::snprintf(text + at, sizeof(text) - at, "%02x",
                            static_cast<unsigned>(id.FileId.Identifier[i]));
    identity = text;
    return {};
}

}  // namespace

StorageFolder openStorageFolder(const fs::path& folder, bool make) {
    StorageFolder held;
    const fs::path normal = folder.lexically_normal();
    const std::string where = utf8(folder.wstring());
    // A bare root such as "C:\" is absolute but has nothing below it, and is turned away here; the
    // loop further down can therefore count on a last level.
    if (!normal.is_absolute() || !normal.has_relative_path()) {
        held.error = where + " is no absolute path of a folder";
        return held;
    }
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. FILE_SHARE_DELETE is
    // left out on purpose, as the hold is meant to keep the level in place.
    const HANDLE root = CreateFileW(win32Path(normal.root_path()).c_str(), kLevelAccess,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (root == INVALID_HANDLE_VALUE) {
        held.error =
            errorText(utf8(normal.root_path().wstring()) + " cannot be opened", GetLastError());
        return held;
    }
    held.levels.emplace_back(reinterpret_cast<std::intptr_t>(root));
    std::vector<fs::path> names;
    for (const fs::path& name : normal.relative_path())
        if (!name.empty()) names.push_back(name);
    fs::path at = normal.root_path();
    HANDLE parent = root;
    bool madeHere = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        at /= names[i];
        const std::string level = utf8(at.wstring());
        // Normalising has already resolved these in an absolute path; one that still turns up is
        // refused, because each step must name a child of the parent handle.
        if (names[i] == L"." || names[i] == L"..") {
            held.error = level + " is refused: it names no level of its own";
            held.levels.clear();
            return held;
        }
        const bool last = i + 1 == names.size();
        // Only the folder itself is opened with WRITE_DAC: `keepToAdministrators` changes its
        // rights through this very handle. The levels above are never changed.
        Opened opened = openBelow(parent, names[i].wstring(), last ? WRITE_DAC : 0);
        std::string why;
        // Only a missing last level is made. If making it fails, `why` is set, `madeHere` stays
        // false and no handle is added to the holds.
        if (opened.handle == INVALID_HANDLE_VALUE && last && make &&
            (opened.error == ERROR_FILE_NOT_FOUND || opened.error == ERROR_PATH_NOT_FOUND)) {
            opened = makeBelow(parent, names[i].wstring(), why);
            madeHere = why.empty();
        } else if (opened.handle == INVALID_HANDLE_VALUE) {
            why = errorText("it cannot be opened", opened.error);
        }
        // The handle goes into `levels` before it is judged, so that a refusal releases it with
        // the others. Levels above the folder need only be plain folders; the stricter `refusalOf`
        // applies to a last level found in place.
        if (why.empty()) {
            held.levels.emplace_back(reinterpret_cast<std::intptr_t>(opened.handle));
            // Made here through its own handle with its rights: no one else has had it yet.
            why = !last      ? linkOrFileRefusal(opened.handle)
                  : madeHere ? std::string()
                             : refusalOf(opened.handle);
            if (why.empty() && last) why = identityOf(opened.handle, held.identity);
        }
        if (!why.empty()) {
            held.error = level + " is refused: " + why;
            held.levels.clear();
            held.identity.clear();
            return held;
        }
        // A borrowed handle: the hold in `levels` owns it and outlives its use as the next level's
        // parent.
        parent = opened.handle;
    }
    // Set only once every level has passed, so a non-empty path means that the folder is held.
    held.path = normal;
    held.made = madeHere;
    return held;
}

std::string keepToAdministrators(const StorageFolder& held) {
    if (held.path.empty() || held.levels.empty()) return "no folder is held";
    return folder_levels::keepToAdministrators(
        reinterpret_cast<HANDLE>(held.levels.back().native()));
}

std::string removeHeldFolder(StorageFolder& held) {
    if (held.path.empty() || held.levels.size() < 2) return "no folder is held";
    const std::string where = utf8(held.path.wstring());
    // The hold of the folder carries no DELETE and shares none: it goes first, and the folder
    // is opened again through its parent's hold to be removed, once it shows the identity
    // of the folder that was held.
    std::vector<NativeHold> levels = std::move(held.levels);
    held.levels.clear();
    // Releases the folder's own hold; from here on `levels.back()` is the parent, which stays held
    // until the function returns.
    levels.pop_back();
    const std::string identity = std::move(held.identity);
    const fs::path path = std::move(held.path);
    held.identity.clear();
    held.path.clear();
    const Opened opened =
        openToRemove(reinterpret_cast<HANDLE>(levels.back().native()), path.filename().wstring());
    if (opened.handle == INVALID_HANDLE_VALUE)
        return errorText(where + " cannot be opened to be removed", opened.error);
    std::string now;
    std::string why = linkOrFileRefusal(opened.handle);
    if (why.empty()) why = identityOf(opened.handle, now);
    // Between giving up the hold and opening again, the name could have come to stand for another
    // folder. Comparing identities on the new handle, the same one that is then marked, keeps such
    // a folder from being deleted.
    if (why.empty() && now != identity) why = "it is no longer the folder that was held";
    if (why.empty()) {
        // Windows refuses to mark a folder that still has entries, so a folder that is not empty
        // ends as an error and stays.
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (!SetFileInformationByHandle(opened.handle, FileDispositionInfo, &disposition,
                                        sizeof(disposition)))
            why = errorText("it cannot be removed", GetLastError());
    }
    // A folder marked goes as its handle closes.
    CloseHandle(opened.handle);
    return why.empty() ? std::string() : where + ": " + why;
}

}  // namespace platform
