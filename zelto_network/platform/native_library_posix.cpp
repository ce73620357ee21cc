#include "platform/native_library.h"

#include <dlfcn.h>

namespace platform {

LibraryHandle openLibrary(const std::filesystem::path& path, std::string& error) {
    // dlopen searches its folder list only for a name without a slash; an absolute
    // path is opened as it is.
    if (!path.is_absolute()) {
        error = "not an absolute path: " + path.string();
        return nullptr;
    }
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        error = reason ? reason : "dlopen failed: " + path.string();
    }
    return library;
}

void* findExport(LibraryHandle library, const char* name, std::string& error) {
    dlerror();
    void* address = dlsym(library, name);
    if (!address) {
        const char* reason = dlerror();
        error = reason ? reason : std::string("no export ") + name;
    }
    return address;
}

std::string libraryFileName(const std::string& baseName) { return "lib" + baseName + ".so"; }

}  // namespace platform
