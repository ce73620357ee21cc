// tar as Windows ships it (bsdtar), for the form the node client runs: unpacking a ZIP
// archive with `tar -xf <archive> -C <folder>`.

#include "tools.h"

#include <zip.h>

#include <fstream>
#include <iostream>
#include <memory>

namespace fake {

namespace {

// What readOptions gathers from the command line. An empty archive means that no -f was seen,
// which readOptions refuses; without -C the entries go to the current folder.
struct Options {
    std::string archive;
    fs::path folder = fs::current_path();
    bool extract = false;
};

// "-x", "-f <archive>", "-C <folder>", and the letters joined ("-xf <archive>").
std::optional<Options> readOptions(const Args& args) {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') return std::nullopt;
        // One argument may join several letters. For "-xf a.zip", x sets extract, then f, being
        // the last letter, takes "a.zip" and moves i past it, so that the outer loop does not read
        // the archive's name as an option.
        for (size_t j = 1; j < arg.size(); ++j) {
            const char letter = arg[j];
            if (letter == 'x') {
                // The letters f and C take the next argument as their value, so each must end its
                // group: "-fx a.zip" is refused, as is an f with nothing after it.
                options.extract = true;
            } else if (letter == 'f' && j + 1 == arg.size() && i + 1 < args.size()) {
                options.archive = args[++i];
            } else if (letter == 'C' && j + 1 == arg.size() && i + 1 < args.size()) {
                options.folder = args[++i];
            } else {
                return std::nullopt;
            }
        }
    }
    if (!options.extract || options.archive.empty()) return std::nullopt;
    return options;
}

// Compares whole path components, so "a/../b" is refused while "a..b" passes. An empty name is
// refused as well, and tar() relies on that when it calls name.back().
bool leavesTheFolder(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return true;
    const fs::path path(name);
    for (const fs::path& part : path) {
        if (part == "..") return true;
    }
    return false;
}

// Writes one entry below `folder`; false when it cannot be read or written.
bool writeEntry(zip_t* archive, zip_uint64_t index, const fs::path& target) {
    std::error_code ec;
    // An archive may list "a/b.txt" without an entry for "a/", so the parent folders are made
    // here. An error is not looked at: the file below then fails to open, which is reported.
    fs::create_directories(target.parent_path(), ec);
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(zip_fopen_index(archive, index, 0),
                                                            &zip_fclose);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!entry || !out) return false;
    char buffer[64 * 1024];
    // zip_fread gives the number of bytes read, 0 at the end and a negative number on an error. An
    // entry of 150,000 bytes takes at least three rounds with this buffer of 65,536.
    for (zip_int64_t n = 0; (n = zip_fread(entry.get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0) return false;
        out.write(buffer, n);
    }
    // The stream keeps its failed state, so a write that went wrong in an earlier round still
    // shows here.
    return static_cast<bool>(out);
}

}  // namespace

int tar(const Args& args) {
    const std::optional<Options> options = readOptions(args);
    if (!options) {
        std::cerr << "tar: Must specify one of -c, -r, -t, -u, -x\n";
        return 1;
    }
    std::error_code ec;
    if (!fs::is_directory(options->folder, ec)) {
        std::cerr << "tar: could not chdir to '" << options->folder.string() << "'\n";
        return 1;
    }
    int code = 0;
    // zip_discard frees the archive without writing anything back, on every way out of this
    // function. When opening fails, code holds libzip's reason and picks the message below.
    std::unique_ptr<zip_t, void (*)(zip_t*)> archive(
        zip_open(options->archive.c_str(), ZIP_RDONLY, &code), &zip_discard);
    if (!archive) {
        std::cerr << "tar: Error opening archive: "
                  << (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN
                          ? "Failed to open '" + options->archive + "'"
                          : std::string("Unrecognized archive format"))
                  << "\n";
        return 1;
    }
    bool failed = false;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive.get(), index, 0);
        const std::string name = raw ? raw : "";
        // A refused entry is skipped, not fatal: the remaining entries are still unpacked, and
        // failed turns the exit code into 1 at the end.
        if (leavesTheFolder(name)) {
            std::cerr << "tar: " << name << ": Path contains '..'\n";
            failed = true;
            continue;
        }
        const fs::path target = options->folder / name;
        // ZIP marks a folder by a trailing slash in its name; such an entry has no content to
        // write.
        if (name.back() == '/') {
            fs::create_directories(target, ec);
        } else if (!writeEntry(archive.get(), index, target)) {
            std::cerr << "tar: " << name << ": Can't create '" << target.string() << "'\n";
            failed = true;
        }
    }
    if (failed) {
        std::cerr << "tar: Error exit delayed from previous errors.\n";
        return 1;
    }
    return 0;
}

}  // namespace fake
