/*
 * Opens folders and files through handles, one entry name at a time, and then lists or reads
 * through the handle obtained. A path is used once, for the root; below it NtCreateFile resolves a
 * single name relative to the parent's handle, so a link in a level's place is refused rather than
 * followed. Each open returns a Held with either an open hold or the reason there is none. Callers
 * open a folder first, list it, and pass its hold on to open what it contains. Listing and reading
 * both advance a position kept in the handle, so calls on one hold depend on each other.
 */
#include "platform/held_reads.h"

#include "platform/folder_levels_win.h"
#include "platform/long_path_win.h"
#include "platform/utf8_text_win.h"

#include <windows.h>

#include <winternl.h>

#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

Held noHold(const std::string& why) { return Held{NativeHold(), why}; }

HANDLE heldHandle(const NativeHold& hold) { return reinterpret_cast<HANDLE>(hold.native()); }

NativeHold heldFrom(HANDLE handle) { return NativeHold(reinterpret_cast<std::intptr_t>(handle)); }

// Absence is told apart from other failures, so a caller can treat an entry that has gone
// differently from one it may not open.
Held missingOr(const std::string& what, DWORD error) {
    Held none = noHold(folder_levels::errorText(what, error));
    none.missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return none;
}

// A backslash would let one open walk several levels, and FILE_OPEN_REPARSE_POINT covers just the
// last of them: a link in the middle would be followed.
bool namesOneEntry(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"\\/") == std::wstring::npos;
}

// The entry `name` below `parent`, opened through that handle alone and as itself: a reparse
// point in its place is opened, never followed, and then refused by the caller. Shared fully:
// the user's own programs may go on using what is theirs.
HANDLE openEntryBelow(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options,
                      DWORD& error) {
    UNICODE_STRING text;
    // The UNICODE_STRING only points into `name`, which must stay unchanged until NtCreateFile
    // returns.
    RtlInitUnicodeString(&text, name.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    // FILE_OPEN fails on an absent name and creates nothing. The synchronous option needs
    // SYNCHRONIZE and lets ReadFile work without an OVERLAPPED; FILE_READ_ATTRIBUTES is what
    // entryKindRefusal needs.
    const NTSTATUS status = NtCreateFile(
        &handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
        FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
        options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (status < 0) {
        // Translated to a Win32 code because missingOr compares with Win32 values.
        error = RtlNtStatusToDosError(status);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// Why the open entry is not what was asked for (a link, or a folder where a file was meant or
// the other way round), or empty.
std::string entryKindRefusal(HANDLE handle, bool folder, const std::string& what) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return folder_levels::errorText(what + " cannot be read", GetLastError());
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return what + " is a link";
    const bool isFolder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder != folder) return what + (folder ? " is no folder" : " is no plain file");
    return {};
}

}  // namespace

Held openFolderToList(const fs::path& folder) {
    // Normalising resolves ".." in the text before the walk, since openFolderBelow refuses it:
    // "C:\a\..\b\" becomes the root "C:\", then "b", then an empty last part that the loop skips.
    const fs::path normal = folder.lexically_normal();
    if (!normal.is_absolute()) return noHold(utf8(folder.wstring()) + " is no absolute path");
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    const HANDLE root = CreateFileW(win32Path(normal.root_path()).c_str(),
                                    FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (root == INVALID_HANDLE_VALUE)
        return noHold(folder_levels::errorText(
            utf8(normal.root_path().wstring()) + " cannot be opened", GetLastError()));
    Held held{heldFrom(root), {}};
    for (const fs::path& level : normal.relative_path()) {
        if (level.empty()) continue;
        Held below = openFolderBelow(held.hold, level);
        if (!below.hold.isOpen()) {
            // Only the text is extended; `missing` stays as openFolderBelow set it.
            below.error = utf8(folder.wstring()) + ": " + below.error;
            return below;
        }
        // The upper level's hold is replaced only now, after the lower one was opened through it.
        held = std::move(below);
    }
    return held;
}

Held openFolderBelow(const NativeHold& parent, const fs::path& name) {
    const std::wstring text = name.wstring();
    const std::string what = utf8(text);
    if (!namesOneEntry(text)) return noHold(what + " names no entry of its own");
    DWORD error = ERROR_SUCCESS;
    const HANDLE handle = openEntryBelow(
        heldHandle(parent), text, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_DIRECTORY_FILE, error);
    if (handle == INVALID_HANDLE_VALUE)
        return missingOr(what + " cannot be opened as a folder", error);
    // Owned before the check, so that a refusal closes the handle on return.
    NativeHold hold = heldFrom(handle);
    const std::string why = entryKindRefusal(handle, true, what);
    if (!why.empty()) return noHold(why);
    return Held{std::move(hold), {}};
}

// `size` is written only on success. It is the length at opening; as writers are not shut out,
// reading may yield more or less.
Held openFileBelow(const NativeHold& parent, const fs::path& name, std::uint64_t& size) {
    const std::wstring text = name.wstring();
    const std::string what = utf8(text);
    if (!namesOneEntry(text)) return noHold(what + " names no entry of its own");
    DWORD error = ERROR_SUCCESS;
    const HANDLE handle = openEntryBelow(heldHandle(parent), text, FILE_READ_DATA,
                                         FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, error);
    if (handle == INVALID_HANDLE_VALUE)
        return missingOr(what + " cannot be opened as a file", error);
    NativeHold hold = heldFrom(handle);
    const std::string why = entryKindRefusal(handle, false, what);
    if (!why.empty()) return noHold(why);
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(handle, &length))
        return noHold(folder_levels::errorText(what + " cannot be measured", GetLastError()));
    size = static_cast<std::uint64_t>(length.QuadPart);
    return Held{std::move(hold), {}};
}

// Appends to `entries` without clearing it. On an error the entries found so far remain, so the
// list counts as complete only when the returned text is empty.
std::string listFolder(const NativeHold& folder, std::vector<Listed>& entries) {
    std::vector<unsigned char> buffer(64 * 1024);
    bool first = true;
    for (;;) {
        // The restart class rewinds the enumeration, so a second listing of the same hold begins
        // at the first entry again; later calls continue where the last buffer ended.
        if (!GetFileInformationByHandleEx(
                heldHandle(folder),
                first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo, buffer.data(),
                static_cast<DWORD>(buffer.size()))) {
            const DWORD code = GetLastError();
            if (code == ERROR_NO_MORE_FILES) return {};
            return folder_levels::errorText("the folder cannot be listed to its end", code);
        }
        first = false;
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            // FileName has no terminating null and its length is in bytes: 10 bytes are 5
            // characters.
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                Listed listed;
                listed.name = name;
                const DWORD attributes = entry->FileAttributes;
                // Tested first, because a junction or folder link carries the directory attribute
                // too and would otherwise pass as a folder.
                if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                    listed.kind = ListedKind::link;
                else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
                    listed.kind = ListedKind::folder;
                else {
                    listed.kind = ListedKind::file;
                    listed.size = static_cast<std::uint64_t>(entry->EndOfFile.QuadPart);
                }
                entries.push_back(std::move(listed));
            }
            if (entry->NextEntryOffset == 0) break;
            // The offset counts from the current record, not from the start of the buffer; 0 marks
            // the last one.
            at += entry->NextEntryOffset;
        }
    }
}

// Reads on from the handle's file position and may return less than asked; 0 means the end of the
// file, -1 a failure.
long long readSome(const NativeHold& file, char* buffer, std::size_t capacity) {
    DWORD read = 0;
    // ReadFile takes a 32-bit count. Without the cap a capacity of 4 GiB would become 0 and look
    // like the end of the file.
    const DWORD asked = static_cast<DWORD>(capacity > (1u << 30) ? (1u << 30) : capacity);
    if (!ReadFile(heldHandle(file), buffer, asked, &read, nullptr)) return -1;
    return read;
}

}  // namespace platform
