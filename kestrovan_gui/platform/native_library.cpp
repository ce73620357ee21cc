// The platform-independent half of native_library.h: where the library is looked
// for and the search through those folders. native_library_win32.cpp and
// native_library_posix.cpp open the file and find its exports.

#include "platform/native_library.h"

#include <system_error>

namespace kestrovan::platform {

namespace {

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::filesystem::path installFolderFromRegistry(const std::string& registered) {
    std::string text = registered;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && blank(text[first])) ++first;
    text.erase(0, first);
    // Blanks went first so that quotes around the value stand at its ends; one pair goes, and only
    // when both are there. Blanks inside the quotes stay: `" C:\X"` becomes ` C:\X`, fails the
    // drive test and gives an empty path.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const bool onDrive =
        text.size() >= 3 && letter(text[0]) && text[1] == ':' && separator(text[2]);
    // The third character keeps out device prefixes: `\\?\C:\X` and `\\.\X` are no shares here.
    const bool onShare = text.size() >= 3 && separator(text[0]) && separator(text[1]) &&
                         !separator(text[2]) && text[2] != '?' && text[2] != '.';
    if (!onDrive && !onShare) return {};
    // "C:\\" stays the drive's root; "C:\\Kestrovan\\" loses its last separator.
    while (text.size() > 3 && separator(text.back())) text.pop_back();
    // Through char8_t the path reads the bytes as UTF-8; a plain std::string would be read in the
    // code page on Windows.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::vector<std::filesystem::path> supportLibraryFolders() {
    std::vector<std::filesystem::path> folders;
    const std::filesystem::path own = detail::executableFolder();
    // An empty folder must stay out: joined with the file name it would leave a bare relative
    // name, looked up in the current folder.
    if (!own.empty()) folders.push_back(own);
    const std::filesystem::path registered =
        installFolderFromRegistry(detail::registeredInstallFolder());
    if (!registered.empty()) folders.push_back(registered);
    const std::filesystem::path programs = detail::programFilesFolder();
    if (!programs.empty()) folders.push_back(programs / "Kestrovan");
    return folders;
}

bool NativeLibrary::open(const std::vector<std::filesystem::path>& folders,
                         const std::string& fileName, std::string* error) {
    const std::filesystem::path name(std::u8string(fileName.begin(), fileName.end()));
    std::string searched;
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path candidate = folder / name;
        std::error_code ignored;
        // With an error code, a missing or unreadable folder counts as not holding the file
        // instead of throwing.
        if (!std::filesystem::is_regular_file(candidate, ignored)) {
            searched += searched.empty() ? "" : ", ";
            searched += utf8(folder);
            continue;
        }
        // The first file found decides: when it does not load, the search ends with the loader's
        // reason and later folders are not tried.
        if (!openFile(candidate, error)) return false;
        m_path = candidate;
        return true;
    }
    if (error)
        *error = fileName + " was not found in " +
                 (searched.empty() ? std::string("any folder") : searched);
    return false;
}

void* NativeLibrary::symbol(const char* name, std::string* error) const {
    // On glibc a null handle is RTLD_DEFAULT, so dlsym would search the whole program instead of
    // failing.
    if (!m_handle) {
        if (error) *error = "the library is not open";
        return nullptr;
    }
    return lookup(name, error);
}

}  // namespace kestrovan::platform
