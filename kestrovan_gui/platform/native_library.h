#pragma once

// Platform seam of the bridge to the VM manager's native support library: where the
// library is looked for, how it is opened and its exports found, and the allocator
// that strings crossing its C interface use. Standard C++ only, so that the Win32
// implementation builds without Qt. native_library_win32.cpp and
// native_library_posix.cpp implement it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrovan::platform {

// "tarnel_ffi.dll" on Windows, "libtarnel_ffi.so" elsewhere.
const char* supportLibraryFileName();

// The folders the library is looked for in, in this order: the folder of the running
// executable, the folder the VM manager's installer registered, then the default
// install folder. Only these: the library is never taken from the system's wider
// search path (the current folder, PATH), where a planted copy could be picked up.
//
// The registered folder is the value "InstallDir" of the key HKLM\SOFTWARE\Kestrovan
// (written by the installer, which an administrator runs), taken only when it is a full
// path (installFolderFromRegistry); POSIX has no such key. The default install folder
// is "Kestrovan" in the platform's folder for installed programs: on Windows the known
// folder Program Files (%ProgramFiles%); elsewhere, where there is no such known
// folder, the same variable "ProgramFiles" when it is set and not empty, else "/opt"
// (so "/opt/Kestrovan").
std::vector<std::filesystem::path> supportLibraryFolders();

// The install folder of a registry value (UTF-8): a full Windows path, a drive letter
// and a separator ("C:\\Kestrovan") or a share ("\\\\server\\share"), with
// surrounding blanks and quotes and trailing separators dropped. Anything else (a
// relative path, "C:Kestrovan", "\\Kestrovan", empty) gives an empty path: a folder
// relative to wherever the GUI was started is no install folder.
std::filesystem::path installFolderFromRegistry(const std::string& registered);

namespace detail {
// Per platform: the running executable's folder, the folder for installed programs and
// the installer's registered folder as it stands in the registry (UTF-8); empty when
// the platform cannot tell.
std::filesystem::path executableFolder();
std::filesystem::path programFilesFolder();
std::string registeredInstallFolder();
}  // namespace detail

// One opened library. It is never closed: the exports it hands out stay valid for
// the life of the process.
class NativeLibrary {
public:
    NativeLibrary() = default;
    NativeLibrary(const NativeLibrary&) = delete;
    NativeLibrary& operator=(const NativeLibrary&) = delete;

    // Opens `fileName` from the first of `folders` that holds it. On failure returns
    // false and sets `error` (UTF-8) to what the system said, or to the folders
    // searched when none holds the file.
    bool open(const std::vector<std::filesystem::path>& folders, const std::string& fileName,
              std::string* error);
    bool isOpen() const { return m_handle != nullptr; }
    // The full path it was opened from.
    const std::filesystem::path& path() const { return m_path; }

    // The export `name`, or null with `error` set.
    void* symbol(const char* name, std::string* error) const;

    // The allocator of strings and cells exchanged with the library: the COM task
    // allocator on Windows (CoTaskMemAlloc/CoTaskMemFree). POSIX has no shared task
    // allocator; its twin is the process's C allocator (malloc/free), unless the
    // library exports a `malloc` and `free` of its own, which then serve instead, so
    // that what the library allocated goes back to the allocator it came from.
    void* allocate(std::size_t size) const;
    void release(void* pointer) const;

private:
    // Per platform: opens the library file at `path`, or returns false with `error`
    // set; and finds an export of the open library.
    bool openFile(const std::filesystem::path& path, std::string* error);
    void* lookup(const char* name, std::string* error) const;

    void* m_handle = nullptr;
    std::filesystem::path m_path;
    void* (*m_allocate)(std::size_t) = nullptr;
    void (*m_release)(void*) = nullptr;
};

}  // namespace kestrovan::platform
