#include "platform/own_folder.h"

#include "platform/folder_levels_win.h"
#include "platform/long_path_win.h"
#include "platform/utf8_text_win.h"

#include <windows.h>

#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace folder_levels;

// Renames the open entry to the first free "<name>.set-aside-<n>" beside it, through its
// own handle.
std::string setAside(HANDLE handle, const fs::path& path, fs::path& movedTo) {
    for (int n = 1; n < 100; ++n) {
        const fs::path target =
            path.parent_path() / (path.filename().wstring() + L".set-aside-" + std::to_wstring(n));
        const std::wstring name = target.wstring();
        std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = FALSE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        std::copy(name.begin(), name.end(), rename->FileName);
        if (SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                       static_cast<DWORD>(buffer.size()))) {
            movedTo = target;
            return {};
        }
        const DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS)
            return errorText("it cannot be set aside", code);
    }
    return "it cannot be set aside: every name beside it is taken";
}

}  // namespace

OwnFolder openOwnFolder(const fs::path& base, const std::vector<fs::path>& levels) {
    OwnFolder folder;
    // The known folder itself is the system's; held so that it stays while the levels are.
    const HANDLE top =
        CreateFileW(win32Path(base).c_str(), kLevelAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (top == INVALID_HANDLE_VALUE) {
        folder.error = errorText(utf8(base.wstring()) + " cannot be opened", GetLastError());
        return folder;
    }
    folder.levels.emplace_back(reinterpret_cast<std::intptr_t>(top));
    HANDLE parent = top;
    fs::path at = base;
    for (const fs::path& level : levels) {
        at /= level;
        const std::string where = utf8(at.wstring());
        Opened opened = openBelow(parent, level.wstring(), DELETE);
        HANDLE handle = opened.handle;
        std::string why;
        if (handle == INVALID_HANDLE_VALUE) {
            // Something that cannot be opened cannot be set aside either: fail closed.
            if (opened.error != ERROR_FILE_NOT_FOUND && opened.error != ERROR_PATH_NOT_FOUND) {
                folder.error =
                    where + " is refused: " + errorText("it cannot be opened", opened.error);
                return folder;
            }
        } else {
            why = refusalOf(handle);
            if (!why.empty()) {
                fs::path movedTo;
                const std::string moved = setAside(handle, at, movedTo);
                CloseHandle(handle);
                handle = INVALID_HANDLE_VALUE;
                if (!moved.empty()) {
                    folder.error = where + " is refused (" + why + ") and " + moved;
                    return folder;
                }
                folder.setAside.push_back(utf8(movedTo.wstring()) + " (" + why + ")");
            }
        }
        if (handle == INVALID_HANDLE_VALUE) {
            // Made through the level above with its rights from its first moment: no one else
            // has had it, so it is not read back for its owner.
            std::string made;
            handle = makeBelow(parent, level.wstring(), made).handle;
            if (!made.empty()) {
                folder.error = where + ": " + made;
                return folder;
            }
        }
        folder.levels.emplace_back(reinterpret_cast<std::intptr_t>(handle));
        parent = handle;
    }
    folder.path = at;
    return folder;
}

}  // namespace platform
