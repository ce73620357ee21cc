// POSIX twin of native_library_win32.cpp: dlopen by full path, dlsym, and the C
// allocator that the library is linked to.

#include "platform/native_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace kestrovan::platform {

namespace {

std::filesystem::path executableFolder() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

std::filesystem::path programFilesFolder() {
    const char* configured = std::getenv("ProgramFiles");
    return configured && *configured ? std::filesystem::path(configured) : std::filesystem::path("/opt");
}

// `name` when the library itself defines it (not one of its dependencies).
void* ownExport(void* handle, const std::filesystem::path& path, const char* name) {
    void* address = dlsym(handle, name);
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return nullptr;
    std::error_code ignored;
    return std::filesystem::equivalent(info.dli_fname, path, ignored) ? address : nullptr;
}

std::string lastError() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

}  // namespace

const char* supportLibraryFileName() { return "libtarnel_ffi.so"; }

std::vector<std::filesystem::path> supportLibraryFolders() {
    std::vector<std::filesystem::path> folders;
    std::filesystem::path own = executableFolder();
    if (!own.empty()) folders.push_back(own);
    folders.push_back(programFilesFolder() / "Kestrovan");
    return folders;
}

bool NativeLibrary::open(const std::vector<std::filesystem::path>& folders, const std::string& fileName,
                         std::string* error) {
    std::string searched;
    for (const std::filesystem::path& folder : folders) {
        std::filesystem::path candidate = folder / fileName;
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(candidate, ignored)) {
            searched += searched.empty() ? "" : ", ";
            searched += folder.string();
            continue;
        }
        // Local binding: the library's symbols (its allocator among them) never
        // replace the program's own.
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            if (error) *error = lastError();
            return false;
        }
        m_handle = handle;
        m_path = candidate;
        m_allocate = reinterpret_cast<void* (*)(std::size_t)>(ownExport(handle, candidate, "malloc"));
        m_release = reinterpret_cast<void (*)(void*)>(ownExport(handle, candidate, "free"));
        if (!m_allocate) m_allocate = &std::malloc;
        if (!m_release) m_release = &std::free;
        return true;
    }
    if (error) *error = fileName + " was not found in " + (searched.empty() ? std::string("any folder") : searched);
    return false;
}

void* NativeLibrary::symbol(const char* name, std::string* error) const {
    if (!m_handle) {
        if (error) *error = "the library is not open";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(m_handle, name);
    if (!address && error) *error = lastError();
    return address;
}

void* NativeLibrary::allocate(std::size_t size) const { return (m_allocate ? m_allocate : &std::malloc)(size); }

void NativeLibrary::release(void* pointer) const { (m_release ? m_release : &std::free)(pointer); }

}  // namespace kestrovan::platform
