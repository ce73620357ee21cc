// pellisk: prints the VM names that the batch files below a folder set.
//
// Walks the folder depth first in byte order, reads every file whose extension is
// exactly ".bat" line by line and prints, one per line, the value of the leftmost
// match of (?i)set\s+"VM_NAME=(.*?)" in each line. Output is written only after the
// whole walk succeeded; the exit code tells success or the kind of failure.
//
// Folders are listed and files read on a small pool of threads, one per processor the
// process may use, while the main thread takes the results in walk order: the output,
// and the first failure in walk order with its exit code and message, are those of a
// walk that visits one entry at a time. With one processor nothing runs beside the
// main thread.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "line_matcher.h"
#include "link_rule.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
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

using pellisk::checkLineLengths;
using pellisk::kMaxLineBytes;
using pellisk::matchLines;

constexpr std::size_t kReadChunk = 1 << 18;

// The pool stays small whatever the number of processors.
constexpr unsigned kMaxThreads = 16;
// Listed entries the pool may hold ahead of the main thread before it stops listing
// further folders; batch files are still read, as they add nothing to hold.
constexpr std::size_t kMaxEntriesAhead = 1 << 14;

// --- failures -------------------------------------------------------------------------

// Failures of our own, beside those the platform reports.
enum class ScanError { lineTooLong = 1, notARegularFile };

const std::error_category& scanCategory() {
    struct Category : std::error_category {
        const char* name() const noexcept override { return "pellisk"; }
        std::string message(int value) const override {
            return value == static_cast<int>(ScanError::lineTooLong) ? "line too long"
                                                                     : "not a regular file";
        }
    };
    static const Category category;
    return category;
}

std::error_code makeError(ScanError error) { return {static_cast<int>(error), scanCategory()}; }

std::error_code lastError() { return {errno, std::generic_category()}; }

// A failure that ends the run, found by whichever thread handled the entry; its text is
// made by the main thread when the walk reaches it.
struct Failure {
    int code = 0;  // 0: none
    const char* operation = "";
    std::error_code error;
};

#ifdef _WIN32
constexpr std::wstring_view kExtended = L"\\\\?\\";
constexpr std::wstring_view kExtendedUnc = L"\\\\?\\UNC\\";

// The extended-length form of `path` ("\\?\C:\…", "\\?\UNC\server\share\…"), the one
// form in which a walk reaches past 260 characters whatever the machine's long-path
// setting: absolute, normalised and with backslashes, as that form takes a path literally.
fs::path extendedLength(const fs::path& path) {
    const std::wstring& text = path.native();
    if (text.starts_with(kExtended) || text.starts_with(L"\\\\.\\")) return path;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return path;
    const std::wstring full = absolute.lexically_normal().make_preferred().native();
    if (full.starts_with(L"\\\\")) return fs::path(std::wstring(kExtendedUnc) + full.substr(2));
    return fs::path(std::wstring(kExtended) + full);
}

// The folder as walked (extended-length) and as given, so that messages name the paths
// below it as the user wrote the folder.
struct WalkedRoot {
    std::wstring walked;
    std::wstring given;
};
WalkedRoot& walkedRoot() {
    static WalkedRoot root;
    return root;
}
#endif

std::string displayPath(const fs::path& path) {
#ifdef _WIN32
    std::wstring shown = path.native();
    const WalkedRoot& root = walkedRoot();
    if (!root.walked.empty() && shown.starts_with(root.walked)) {
        shown = root.given + shown.substr(root.walked.size());
    } else if (shown.starts_with(kExtendedUnc)) {
        shown = L"\\\\" + shown.substr(kExtendedUnc.size());
    } else if (shown.starts_with(kExtended)) {
        shown = shown.substr(kExtended.size());
    }
    const std::u8string text = fs::path(shown).u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}

std::string errorText(const char* operation, const fs::path& path, const std::error_code& error) {
    return std::string(operation) + " " + displayPath(path) + ": " + error.message();
}

// The line on standard error: the message, then each detail after one blank.
std::string describe(const Failure& failure, const fs::path& path) {
    const std::string error = errorText(failure.operation, path, failure.error);
    switch (failure.code) {
        case kOpenFailed:
            return "Error opening file: " + displayPath(path) + " " + error;
        case kReadFailed:
            return "Error reading file: " + displayPath(path) + " " + error;
        case kFolderInaccessible:
            return "Error accessing folder: " + error;
        default:
            return "Error walking through the directory: " + error;
    }
}

// --- one batch file -------------------------------------------------------------------

// Files are opened without blocking (a FIFO would wait for a writer) and read only when
// they are regular: a FIFO or a device named .bat cannot be opened as a batch file.
#ifdef _WIN32
int openForReading(const fs::path& path) {
    return _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
bool isRegular(int fd, std::uint64_t& size, std::error_code& error) {
    struct _stat64 status;
    if (_fstat64(fd, &status) != 0) error = lastError();
    if (error || (status.st_mode & _S_IFMT) != _S_IFREG) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}
long readSome(int fd, char* into, std::size_t size) {
    return _read(fd, into, static_cast<unsigned>(size));
}
void closeFile(int fd) { _close(fd); }
#else
int openForReading(const fs::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
bool isRegular(int fd, std::uint64_t& size, std::error_code& error) {
    struct stat status;
    if (::fstat(fd, &status) != 0) error = lastError();
    if (error || !S_ISREG(status.st_mode)) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}
long readSome(int fd, char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}
void closeFile(int fd) { ::close(fd); }
#endif

class OpenFile {
public:
    explicit OpenFile(int fd) : _fd(fd) {}
    ~OpenFile() {
        if (_fd >= 0) closeFile(_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return _fd; }

private:
    int _fd;
};

// Reads batch files line by line; a line ends at a line feed, which goes together with
// one carriage return right before it. One per thread: its buffer serves file after file.
class BatchReader {
public:
    // Appends the values of the file at `path` to `out`. `listedAsRegular` tells that the
    // folder listing showed a regular file, not a link, so no status call comes first.
    Failure scan(const fs::path& path, bool listedAsRegular, std::string& out,
                 const std::atomic<bool>& cancelled) {
        std::error_code error;
        if (!listedAsRegular) {
            // A link to a device is refused before opening, as an open alone can act on it.
            const fs::file_status status = fs::status(path, error);
            if (!error && !fs::is_regular_file(status))
                error = makeError(ScanError::notARegularFile);
            if (error) return {kOpenFailed, "open", error};
        }
        const OpenFile file(openForReading(path));
        if (file.fd() < 0) return {kOpenFailed, "open", lastError()};
        std::uint64_t size = 0;
        if (!isRegular(file.fd(), size, error)) {
            return {kOpenFailed, "open", error ? error : makeError(ScanError::notARegularFile)};
        }

        _buffer.resize(kReadChunk + kMaxLineBytes + 1);
        std::size_t carried = 0;  // bytes of an unfinished line at the buffer's start
        std::uint64_t total = 0;
        while (!cancelled.load(std::memory_order_relaxed)) {
            const long got = readSome(file.fd(), _buffer.data() + carried, kReadChunk);
            if (got < 0) return {kReadFailed, "read", lastError()};
            total += static_cast<std::uint64_t>(got);
            const char* data = _buffer.data();
            const char* const limit = data + carried + got;
            const char* unfinished = checkLineLengths(data, limit);
            if (!unfinished) return {kReadFailed, "read", makeError(ScanError::lineTooLong)};
            // A short read that brings the file to the size it had when opened is its end,
            // which saves a read per file; a file whose size says otherwise (as proc files
            // do) is read until a read returns nothing.
            const bool atEnd =
                static_cast<std::size_t>(got) < kReadChunk && size > 0 && total == size;
            if (got == 0 || atEnd) {
                matchLines(data, limit, out);
                break;
            }
            matchLines(data, unfinished, out);
            carried = static_cast<std::size_t>(limit - unfinished);
            std::memmove(_buffer.data(), unfinished, carried);
        }
        return {};
    }

private:
    std::vector<char> _buffer;
};

// --- the tree ---------------------------------------------------------------------------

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

// An entry of the walk that matters: a folder to enter, a batch file to read, or a
// status that could not be read. Entries of other kinds are left out when listing.
struct Node {
    enum class Kind : unsigned char { folder, batchFile, failed };
    enum class State : unsigned char { pending, running, done };

    Node(Kind kind, fs::path path)
        : kind(kind),
          state(kind == Kind::failed ? State::done : State::pending),
          path(std::move(path)) {}
    // Nodes move only while their folder is listed, before any other thread sees them.
    Node(Node&& other) noexcept
        : kind(other.kind),
          state(other.state.load(std::memory_order_relaxed)),
          listedAsRegular(other.listedAsRegular),
          path(std::move(other.path)),
          children(std::move(other.children)),
          values(std::move(other.values)),
          failure(other.failure) {}

    Kind kind;
    // Set under the pool's lock; done is stored last, so a thread that sees it sees the rest.
    std::atomic<State> state;
    bool listedAsRegular = false;
    fs::path path;
    std::vector<Node>
        children;        // a listed folder's entries in walk order; never resized once listed
    std::string values;  // a read batch file's values, each followed by a line feed
    Failure failure;
};

// Whether a listed entry is a link. Windows: by the file system's reparse mark, which
// also marks directory junctions (see link_rule.h).
#ifdef _WIN32
bool isLink(const fs::directory_entry& entry, std::error_code& error) {
    const DWORD attributes = GetFileAttributesW(entry.path().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = {static_cast<int>(GetLastError()), std::system_category()};
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(entry.path().c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        error = {static_cast<int>(GetLastError()), std::system_category()};
        return false;
    }
    FindClose(search);
    return pellisk::reparsePointIsLink(attributes, found.dwReserved0);
}
#else
bool isLink(const fs::directory_entry& entry, std::error_code& error) {
    return entry.is_symlink(error);
}
#endif

// Lists a folder: the names in byte order, each with the type the listing gave, so most
// entries need no status call; a link is never followed. An entry whose status cannot be
// read ends the list, as the walk ends there.
#ifdef _WIN32
// Windows: through FindFirstFileExW, which takes the extended-length form and so reaches
// past 260 characters (the runtime's directory iterator stops there), and which gives each
// entry's attributes and reparse tag with its name.
void listFolder(Node& folder) {
    struct Listed {
        std::string key;
        fs::path path;
        DWORD attributes;
        DWORD reparseTag;
    };
    const auto failed = [&folder](DWORD code) {
        folder.failure = {kWalkFailed, "open",
                          std::error_code(static_cast<int>(code), std::system_category())};
    };
    std::vector<Listed> entries;
    const std::wstring pattern = (folder.path / L"*").native();
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) return failed(code);
    } else {
        do {
            const std::wstring_view name(found.cFileName);
            if (name == L"." || name == L"..") continue;
            fs::path path = folder.path / fs::path(std::wstring(name));
            std::string key = sortKey(path.filename());
            entries.push_back(
                {std::move(key), std::move(path), found.dwFileAttributes, found.dwReserved0});
        } while (FindNextFileW(search, &found));
        const DWORD code = GetLastError();
        FindClose(search);
        if (code != ERROR_NO_MORE_FILES) return failed(code);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Listed& a, const Listed& b) { return a.key < b.key; });

    std::vector<Node> children;
    for (const Listed& entry : entries) {
        const bool link = (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                          pellisk::reparsePointIsLink(entry.attributes, entry.reparseTag);
        const bool isFolder = !link && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder) {
            children.emplace_back(Node::Kind::folder, entry.path);
        } else if (hasBatchExtension(entry.path)) {
            Node& file = children.emplace_back(Node::Kind::batchFile, entry.path);
            file.listedAsRegular =
                !link &&
                (entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
        }
    }
    folder.children = std::move(children);
}
#else
void listFolder(Node& folder) {
    std::error_code error;
    std::vector<std::pair<std::string, fs::directory_entry> > entries;
    fs::directory_iterator it(folder.path, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        entries.emplace_back(sortKey(it->path().filename()), *it);
    }
    if (error) {
        folder.failure = {kWalkFailed, "open", error};
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<Node> children;
    for (auto& [key, entry] : entries) {
        const bool link = isLink(entry, error);
        const bool isFolder = !error && !link && entry.is_directory(error);
        if (error) {
            Node& failed = children.emplace_back(Node::Kind::failed, entry.path());
            failed.failure = {kWalkFailed, "lstat", error};
            break;
        }
        if (isFolder) {
            children.emplace_back(Node::Kind::folder, entry.path());
        } else if (hasBatchExtension(entry.path())) {
            Node& file = children.emplace_back(Node::Kind::batchFile, entry.path());
            std::error_code ignored;  // a type the listing did not give is checked when opening
            file.listedAsRegular = !link && entry.is_regular_file(ignored);
        }
    }
    folder.children = std::move(children);
}
#endif

// --- the pool ---------------------------------------------------------------------------

// The processors this process may run on: a run under `taskset -c 0` gets one.
unsigned usableProcessors() {
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    }
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// Threads that list folders and read batch files ahead of the main thread. Pending
// entries form a stack whose top is, as a rule, the next one in walk order: a listed
// folder puts its entries on top, first entry uppermost. The main thread takes the
// entries in walk order through `await`, and works itself while it would wait.
class Pool {
public:
    explicit Pool(unsigned threads) {
        try {
            while (_threads.size() < threads) _threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads, or none: the main thread does what they do not.
        }
    }

    ~Pool() {
        cancelled.store(true, std::memory_order_relaxed);
        {
            const std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        for (std::thread& thread : _threads) thread.join();
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Returns once `node` is done. The main thread handles it itself when no thread has
    // taken it yet, and while a thread has it, handles the next pending entry, if any.
    void await(Node& node, BatchReader& reader) {
        // Every entry but the folder of the run was listed and counts as ahead until here.
        if (_ahead.load(std::memory_order_relaxed) > 0 &&
            _ahead.fetch_sub(1) == kMaxEntriesAhead + 1) {
            {
                const std::lock_guard lock(_mutex);
            }  // a thread checking the bound sees the new count
            _wake.notify_all();
        }
        if (node.state.load(std::memory_order_acquire) == Node::State::done) return;

        std::unique_lock lock(_mutex);
        for (;;) {
            const Node::State state = node.state.load(std::memory_order_relaxed);
            if (state == Node::State::done) return;
            Node* job = nullptr;
            if (state == Node::State::pending) {
                job = &node;
                const auto stacked = std::find(_pending.rbegin(), _pending.rend(), &node);
                if (stacked != _pending.rend()) _pending.erase(std::next(stacked).base());
            } else if (mayTakeNext()) {
                job = _pending.back();
                _pending.pop_back();
            }
            if (!job) {
                _awaited = &node;
                _done.wait(lock, [&] {
                    return node.state.load(std::memory_order_relaxed) == Node::State::done;
                });
                _awaited = nullptr;
                return;
            }
            run(*job, reader, lock);
        }
    }

    // Set once the run is decided; a file being read is then given up.
    std::atomic<bool> cancelled = false;

private:
    // Handles a job taken off the stack, with the lock released meanwhile.
    void run(Node& job, BatchReader& reader, std::unique_lock<std::mutex>& lock) {
        job.state.store(Node::State::running, std::memory_order_relaxed);
        lock.unlock();
        if (job.kind == Node::Kind::batchFile) {
            job.failure = reader.scan(job.path, job.listedAsRegular, job.values, cancelled);
        } else {
            listFolder(job);
        }
        lock.lock();
        if (job.kind == Node::Kind::folder) publish(job.children, lock);
        job.state.store(Node::State::done, std::memory_order_release);
        if (_awaited == &job) _done.notify_one();
    }

    void publish(std::vector<Node>& children, std::unique_lock<std::mutex>& lock) {
        _ahead.fetch_add(children.size(), std::memory_order_relaxed);
        if (_threads.empty()) return;
        std::size_t added = 0;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (it->state.load(std::memory_order_relaxed) != Node::State::pending) continue;
            _pending.push_back(&*it);
            ++added;
        }
        // Wake as many idle threads as there are new entries, beyond this one.
        const std::size_t wake = std::min<std::size_t>(added > 0 ? added - 1 : 0, _idle);
        if (wake == 0) return;
        lock.unlock();
        for (std::size_t i = 0; i < wake; ++i) _wake.notify_one();
        lock.lock();
    }

    bool mayTakeNext() const {
        return !_pending.empty() && (_ahead.load(std::memory_order_relaxed) <= kMaxEntriesAhead ||
                                     _pending.back()->kind == Node::Kind::batchFile);
    }

    void work() {
        BatchReader reader;
        std::unique_lock lock(_mutex);
        for (;;) {
            ++_idle;
            _wake.wait(lock, [this] { return _stopping || mayTakeNext(); });
            --_idle;
            if (_stopping) return;
            Node& job = *_pending.back();
            _pending.pop_back();
            run(job, reader, lock);
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;  // for the threads: work, the end of the run
    std::condition_variable _done;  // for the main thread: the awaited node is done
    std::vector<Node*> _pending;
    Node* _awaited = nullptr;
    std::atomic<std::size_t> _ahead = 0;  // entries listed and not yet taken by the main thread
    unsigned _idle = 0;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

// --- the walk ---------------------------------------------------------------------------

// Takes the tree in walk order: a folder's entries one after another, a sub-folder
// completely before the next entry. Ends at the first failure.
Failure walk(Node& root, std::string& values, fs::path& failedPath) {
    const unsigned processors = usableProcessors();
    Pool pool(processors > 1 ? std::min(processors, kMaxThreads) : 0);
    BatchReader reader;

    struct Frame {
        Node* folder;
        std::size_t next;
    };
    std::vector<Frame> frames;
    Node* node = &root;
    for (;;) {
        pool.await(*node, reader);
        if (node->failure.code != 0) {
            failedPath = node->path;
            return node->failure;
        }
        if (node->kind == Node::Kind::batchFile) {
            values += node->values;
            node->values = {};
        } else {
            frames.push_back({node, 0});
        }
        // The next entry: the first not yet taken of the innermost folder that has one.
        node = nullptr;
        while (!frames.empty() && !node) {
            Frame& frame = frames.back();
            if (frame.next < frame.folder->children.size()) {
                node = &frame.folder->children[frame.next++];
            } else {
                frame.folder->children = std::vector<Node>();
                frames.pop_back();
            }
        }
        if (!node) return {};
    }
}

int run(const fs::path& folder) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (error || !fs::exists(status)) {
        if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
        std::fprintf(stderr, "%s\n",
                     describe({kFolderInaccessible, "stat", error}, folder).c_str());
        return kFolderInaccessible;
    }
    if (!fs::is_directory(status)) {
        std::fprintf(stderr, "The provided path is not a valid directory.\n");
        return kNotAFolder;
    }

    // The folder itself is visited like any entry: a link to a folder is not entered.
    const fs::directory_entry rootEntry(folder, error);
    const bool rootIsLink = !error && isLink(rootEntry, error);
    const bool rootIsFolder = !error && !rootIsLink && rootEntry.is_directory(error);
    if (!error && !rootIsFolder && !hasBatchExtension(folder)) return kNothingFound;
    Node root(error          ? Node::Kind::failed
              : rootIsFolder ? Node::Kind::folder
                             : Node::Kind::batchFile,
              folder);
    if (error) root.failure = {kWalkFailed, "lstat", error};

    std::string values;
    fs::path failedPath;
    const Failure failure = walk(root, values, failedPath);
    if (failure.code != 0) {
        std::fprintf(stderr, "%s\n", describe(failure, failedPath).c_str());
        return failure.code;
    }
    if (values.empty()) return kNothingFound;
    std::fwrite(values.data(), 1, values.size(), stdout);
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
    const fs::path given(argv[1]);
    const fs::path walked = extendedLength(given);
    walkedRoot() = {walked.native(), given.native()};
    return run(walked);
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
