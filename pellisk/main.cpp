// pellisk: prints the VM names that the batch files below a folder set.
//
// Walks the folder depth first in byte order, reads every file whose extension is
// exactly ".bat" line by line and prints, one per line, the value of the leftmost
// match of (?i)set\s+"VM_NAME=(.*?)" in each line. Output is written only after the
// whole walk succeeded; the exit code tells success or the kind of failure.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace fs = std::filesystem;

namespace {

enum ExitCode {
    kFound = 0,
    kNoArgument = 1,
    kFolderInaccessible = 2,
    kNotAFolder = 3,
    kOpenFailed = 4,
    kReadFailed = 5,
    kWalkFailed = 6,
    kNothingFound = 7,
};

// A line may hold this many bytes before its line feed, a carriage return included.
constexpr std::size_t kMaxLineBytes = 65535;
constexpr std::size_t kReadChunk = 1 << 18;

// A failure that ends the run: its exit code and its line on standard error.
struct Failure {
    int code;
    std::string message;
};

std::string displayPath(const fs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}

// Failure lines: the message, then each detail after one blank.
Failure failure(int code, std::string_view message, const std::vector<std::string>& details) {
    std::string line(message);
    for (const std::string& detail : details) {
        line += ' ';
        line += detail;
    }
    return {code, line};
}

std::string errorText(const std::string& operation, const fs::path& path, const std::error_code& error) {
    return operation + " " + displayPath(path) + ": " + error.message();
}

// --- the expression (?i)set\s+"VM_NAME=(.*?)" ---------------------------------------

bool isSpace(unsigned char c) {
    // \s: blank, tab, line feed, form feed, carriage return; not the vertical tab.
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c); }

// Case-insensitive "set" ending right before `end`; under Unicode case folding the
// long s (U+017F, UTF-8 C5 BF) matches "s" too.
bool setEndsAt(const char* begin, const char* end) {
    if (end - begin < 3) return false;
    if (lower(end[-1]) != 't' || lower(end[-2]) != 'e') return false;
    const unsigned char s = static_cast<unsigned char>(end[-3]);
    if (s == 's' || s == 'S') return true;
    return end - begin >= 4 && s == 0xBF && static_cast<unsigned char>(end[-4]) == 0xC5;
}

// Appends the value of the leftmost match of every line in [begin, end), a run of
// whole lines (line feeds included; the last line may lack its line feed).
//
// Every match holds `"VM_NAME=` with its underscore, which is rare in batch files, so
// the scan jumps from underscore to underscore and checks the rest around each one:
// the quoted variable, blanks and "set" before it, the closing quote after it, all in
// the underscore's line. Candidates come in line order, so the first one that matches
// is the line's leftmost match and the rest of that line is skipped.
void matchLines(const char* begin, const char* end, std::string& out, bool& found) {
    const char* cursor = begin;
    while (cursor < end) {
        const char* under = static_cast<const char*>(std::memchr(cursor, '_', static_cast<std::size_t>(end - cursor)));
        if (!under) return;
        cursor = under + 1;

        // "VM_NAME=": two bytes and a quote before the underscore, five bytes after it.
        if (under - begin < 3 || end - under < 6) continue;
        if (lower(static_cast<unsigned char>(under[-1])) != 'm' || lower(static_cast<unsigned char>(under[-2])) != 'v' ||
            under[-3] != '"') {
            continue;
        }
        if (lower(static_cast<unsigned char>(under[1])) != 'n' || lower(static_cast<unsigned char>(under[2])) != 'a' ||
            lower(static_cast<unsigned char>(under[3])) != 'm' || lower(static_cast<unsigned char>(under[4])) != 'e' ||
            under[5] != '=') {
            continue;
        }

        // Blanks, then "set", right before the quote; a line feed ends the line.
        const char* quote = under - 3;
        const char* spaces = quote;
        while (spaces > begin && spaces[-1] != '\n' && isSpace(static_cast<unsigned char>(spaces[-1]))) --spaces;
        if (spaces == quote || !setEndsAt(begin, spaces)) continue;

        const char* value = under + 6;
        const char* feed = static_cast<const char*>(std::memchr(value, '\n', static_cast<std::size_t>(end - value)));
        const char* lineEnd = feed ? feed : end;
        const char* closing = static_cast<const char*>(std::memchr(value, '"', static_cast<std::size_t>(lineEnd - value)));
        // Without a closing quote no later start in this line can have one either.
        if (closing) {
            out.append(value, static_cast<std::size_t>(closing - value));
            out.push_back('\n');
            found = true;
        }
        cursor = lineEnd;
    }
}

// Start of the unfinished line at the end of [begin, end), after checking that no line
// before it is longer than the limit; null when one is. Any line feed within the limit's
// reach of `pos` proves every line up to it short enough, so the check jumps by up to
// half the limit per search instead of going line by line.
const char* checkLineLengths(const char* pos, const char* end) {
    constexpr std::size_t kReach = kMaxLineBytes + 1;  // a line feed must lie within this
    constexpr std::size_t kHalf = kReach / 2;
    for (;;) {
        const std::size_t left = static_cast<std::size_t>(end - pos);
        const char* feed = nullptr;
        if (left > kHalf) {
            feed = static_cast<const char*>(std::memchr(pos + kHalf, '\n', std::min(left, kReach) - kHalf));
        }
        if (!feed) feed = static_cast<const char*>(std::memchr(pos, '\n', std::min(left, kHalf)));
        if (!feed) return left > kMaxLineBytes ? nullptr : pos;
        pos = feed + 1;
    }
}

// --- one batch file -----------------------------------------------------------------

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::FILE* openForReading(const fs::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

// Reads the file line by line; a line ends at a line feed, which goes together with
// one carriage return right before it. `buffer` is reused from file to file.
bool scanFile(const fs::path& path, std::vector<char>& buffer, std::string& out, bool& found, Failure& failed) {
    std::unique_ptr<std::FILE, FileCloser> file(openForReading(path));
    if (!file) {
        const std::error_code error(errno, std::generic_category());
        failed = failure(kOpenFailed, "Error opening file:", {displayPath(path), errorText("open", path, error)});
        return false;
    }

    // Reads go straight into our own buffer, so the stream needs none of its own.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    buffer.resize(kReadChunk + kMaxLineBytes + 1);
    std::size_t carried = 0;  // bytes of an unfinished line at the buffer's start
    for (;;) {
        const std::size_t got = std::fread(buffer.data() + carried, 1, kReadChunk, file.get());
        if (got == 0 && std::ferror(file.get())) {
            const std::error_code error(errno, std::generic_category());
            failed = failure(kReadFailed, "Error reading file:", {displayPath(path), errorText("read", path, error)});
            return false;
        }
        const char* data = buffer.data();
        const char* const limit = data + carried + got;
        const char* unfinished = checkLineLengths(data, limit);
        if (!unfinished) {
            failed = failure(kReadFailed, "Error reading file:",
                             {displayPath(path), "read " + displayPath(path) + ": line too long"});
            return false;
        }
        if (got == 0) {
            matchLines(data, limit, out, found);
            return true;
        }
        matchLines(data, unfinished, out, found);
        carried = static_cast<std::size_t>(limit - unfinished);
        std::memmove(buffer.data(), unfinished, carried);
    }
}

// --- the walk -----------------------------------------------------------------------

// The extension runs from the last "." to the end, when no separator follows that dot.
bool hasBatchExtension(const fs::path& path) {
    const auto& text = path.native();
    const auto dot = text.find_last_of(static_cast<fs::path::value_type>('.'));
    if (dot == std::remove_reference_t<decltype(text)>::npos) return false;
    const auto tail = text.substr(dot);
    for (auto c : tail) {
        if (c == '/' || c == '\\') return false;
    }
    return tail.size() == 4 && tail[1] == 'b' && tail[2] == 'a' && tail[3] == 't';
}

// Byte-order key of a name: UTF-8 bytes, which on POSIX are the name itself.
std::string sortKey(const fs::path& name) {
#ifdef _WIN32
    const std::u8string text = name.u8string();
    return std::string(text.begin(), text.end());
#else
    return name.native();
#endif
}

class Walker {
public:
    std::string values;
    bool found = false;
    Failure failed{0, {}};

    // Visits `path`, whose status was read without following links; false ends the walk.
    bool walk(const fs::path& path, const fs::file_status& status) {
        if (!fs::is_directory(status)) return visitFile(path);
        return walkFolder(path);
    }

    bool walkError(const std::string& text) {
        failed = failure(kWalkFailed, "Error walking through the directory:", {text});
        return false;
    }

private:
    std::vector<char> _buffer;

    bool visitFile(const fs::path& path) {
        if (!hasBatchExtension(path)) return true;
        return scanFile(path, _buffer, values, found, failed);
    }

    bool walkFolder(const fs::path& path) {
        std::error_code error;
        std::vector<std::pair<std::string, fs::directory_entry>> entries;
        fs::directory_iterator it(path, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            entries.emplace_back(sortKey(it->path().filename()), *it);
        }
        if (error) return walkError(errorText("open", path, error));
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });

        for (const auto& [key, entry] : entries) {
            // The entry keeps the type the folder listing gave, so most entries need no
            // status call of their own; a link is never followed.
            const bool link = entry.is_symlink(error);
            const bool folder = !error && !link && entry.is_directory(error);
            if (error) return walkError(errorText("lstat", entry.path(), error));
            if (!(folder ? walkFolder(entry.path()) : visitFile(entry.path()))) return false;
        }
        return true;
    }
};

int run(const fs::path& folder) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (error || !fs::exists(status)) {
        if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
        const Failure f = failure(kFolderInaccessible, "Error accessing folder:", {errorText("stat", folder, error)});
        std::fprintf(stderr, "%s\n", f.message.c_str());
        return f.code;
    }
    if (!fs::is_directory(status)) {
        std::fprintf(stderr, "The provided path is not a valid directory.\n");
        return kNotAFolder;
    }

    Walker walker;
    const fs::file_status rootStatus = fs::symlink_status(folder, error);
    const bool ok = error ? walker.walkError(errorText("lstat", folder, error))
                          : walker.walk(folder, rootStatus);
    if (!ok) {
        std::fprintf(stderr, "%s\n", walker.failed.message.c_str());
        return walker.failed.code;
    }
    if (!walker.found) return kNothingFound;
    std::fwrite(walker.values.data(), 1, walker.values.size(), stdout);
    std::fflush(stdout);
    return kFound;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (argc < 2) {
        std::fprintf(stderr, "Please provide a folder path.\n");
        return kNoArgument;
    }
    return run(fs::path(argv[1]));
}
#else
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Please provide a folder path.\n");
        return kNoArgument;
    }
    return run(fs::path(argv[1]));
}
#endif
