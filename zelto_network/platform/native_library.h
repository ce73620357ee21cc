#pragma once

// Opening a shared library by its full path and finding its exports. Standard library
// only, so that the Windows implementation compiles with nothing but the Win32 headers.

#include <filesystem>
#include <string>

namespace platform {

// An opened library; null when none is open.
using LibraryHandle = void*;

// Opens exactly the file at `path`, which must be absolute: a bare name would go through
// the platform's search order and load whatever a writable folder on it holds. Null with
// the reason in `error`. The library stays loaded for the rest of the process: there is
// no closing, as unloading a library whose own threads still run crashes the process.
LibraryHandle openLibrary(const std::filesystem::path& path, std::string& error);

// The address of the export `name`; null with the reason in `error`.
void* findExport(LibraryHandle library, const char* name, std::string& error);

// The file name of the library `baseName` on this platform: "trevasn.dll" on Windows,
// "libtrevasn.so" elsewhere.
std::string libraryFileName(const std::string& baseName);

}  // namespace platform
