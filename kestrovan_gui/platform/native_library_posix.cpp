// POSIX twin of native_library_win32.cpp: dlopen by full path, dlsym, and the C
// allocator that the library is linked to.

#include "platform/native_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace kestrovan::platform {

namespace {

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

namespace detail {

std::filesystem::path executableFolder() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

// No registry: the install folder is only the default one.
std::string registeredInstallFolder() { return {}; }

std::filesystem::path programFilesFolder() {
    const char* configured = std::getenv("ProgramFiles");
    return configured && *configured ? std::filesystem::path(configured)
                                     : std::filesystem::path("/opt");
}

}  // namespace detail

bool NativeLibrary::openFile(const std::filesystem::path& path, std::string* error) {
    // Local binding: the library's symbols (its allocator among them) never replace
    // the program's own.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) *error = lastError();
        return false;
    }
    m_handle = handle;
    m_allocate = reinterpret_cast<void* (*)(std::size_t)>(ownExport(handle, path, "malloc"));
    m_release = reinterpret_cast<void (*)(void*)>(ownExport(handle, path, "free"));
    if (!m_allocate) m_allocate = &std::malloc;
    if (!m_release) m_release = &std::free;
    return true;
}

void* NativeLibrary::lookup(const char* name, std::string* error) const {
    dlerror();
    void* address = dlsym(m_handle, name);
    if (!address && error) *error = lastError();
    return address;
}

void* NativeLibrary::allocate(std::size_t size) const {
    return (m_allocate ? m_allocate : &std::malloc)(size);
}

void NativeLibrary::release(void* pointer) const { (m_release ? m_release : &std::free)(pointer); }

}  // namespace kestrovan::platform
