// Runs the real scanner on small temporary trees and compares its exit code,
// standard output bytes and the start of standard error.
//
// PELLISK_EXE names the binary under test (default: the one built beside this test);
// PELLISK_RUNNER, when set, is a program that runs it (wine, for the Windows build).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

bool underWine() { return !envOr("PELLISK_RUNNER", "").empty(); }

RunResult runPellisk(const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    const std::string runner = envOr("PELLISK_RUNNER", "");
    if (!runner.empty()) argv.push_back(runner);
    argv.push_back(envOr("PELLISK_EXE", PELLISK_BUILT_EXE));
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);

    RunResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (spawned == 0 && open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char chunk[65536];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.code = WEXITSTATUS(status);
    return result;
}

// A temporary tree: files with their bytes, folders and links, made before each case.
class Tree {
public:
    Tree() {
        char pattern[] = "/tmp/pellisk-test-XXXXXX";
        _root = mkdtemp(pattern);
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(_root, ignored);
    }
    const fs::path& root() const { return _root; }

    void file(const std::string& relative, const std::string& bytes) {
        const fs::path path = _root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void folder(const std::string& relative) { fs::create_directories(_root / relative); }
    void link(const std::string& relative, const std::string& target) {
        fs::create_directories((_root / relative).parent_path());
        fs::create_symlink(target, _root / relative);
    }

private:
    fs::path _root;
};

struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    int code;
    std::string out;
    std::string errStart = {};
};

const std::string kLongLine(70000, 'x');
const std::string kMaxLine(65535, 'y');

std::vector<Case> cases() {
    return {
        {"plain assignment", {{"a.bat", "set \"VM_NAME=alpha\"\n"}}, 0, "alpha\n"},
        {"any case and several blanks", {{"a.bat", "SET   \"vm_name=Beta\"\n"}}, 0, "Beta\n"},
        {"tab and form feed count as blanks", {{"a.bat", "set\t\f\"VM_NAME=tab\"\n"}}, 0, "tab\n"},
        {"vertical tab is no blank", {{"a.bat", "set\v\"VM_NAME=vt\"\n"}}, 7, ""},
        {"empty value is a value", {{"a.bat", "set \"VM_NAME=\"\n"}}, 0, "\n"},
        {"only the first assignment of a line",
         {{"a.bat", "set \"VM_NAME=one\" & set \"VM_NAME=two\"\n"}}, 0, "one\n"},
        {"no quotes, no value", {{"a.bat", "set VM_NAME=bare\n"}}, 7, ""},
        {"no blank after set", {{"a.bat", "set\"VM_NAME=tight\"\n"}}, 7, ""},
        {"no closing quote", {{"a.bat", "set \"VM_NAME=open\n"}}, 7, ""},
        {"inside a longer word and after commands",
         {{"a.bat", "echo off && reset \"VM_NAME=re\"\n@set \"VM_NAME=at\"\n"}}, 0, "re\nat\n"},
        {"first failed start does not hide a later match",
         {{"a.bat", "set \"X=1\" set \"VM_NAME=later\"\n"}}, 0, "later\n"},
        {"crlf lines lose the carriage return", {{"a.bat", "set \"VM_NAME=win\"\r\nset \"VM_NAME=two\"\r\n"}}, 0,
         "win\ntwo\n"},
        {"carriage return inside the value stays",
         {{"a.bat", "set \"VM_NAME=a\rb\"\n"}}, 0, "a\rb\n"},
        {"last line without line feed", {{"a.bat", "rem\nset \"VM_NAME=tail\""}}, 0, "tail\n"},
        {"bytes copied unchanged", {{"a.bat", "set \"VM_NAME=\xff\xfe\xe4\xb8\xad\"\n"}}, 0, "\xff\xfe\xe4\xb8\xad\n"},
        {"long s folds to s", {{"a.bat", "\xc5\xbf" "et \"VM_NAME=longs\"\n"}}, 0, "longs\n"},
        {"capital extension skipped", {{"a.BAT", "set \"VM_NAME=caps\"\n"}, {"b.Bat", "set \"VM_NAME=mixed\"\n"}},
         7, ""},
        {"other extensions skipped",
         {{"a.txt", "set \"VM_NAME=t\"\n"}, {"a.bat.txt", "set \"VM_NAME=u\"\n"}, {"bat", "set \"VM_NAME=v\"\n"}},
         7, ""},
        {"folder named .bat is entered",
         {{"d.bat/inner.bat", "set \"VM_NAME=inner\"\n"}}, 0, "inner\n"},
        {"byte order, sub-folder before later file",
         {{"b.bat", "set \"VM_NAME=b\"\n"},
          {"a/z.bat", "set \"VM_NAME=a/z\"\n"},
          {"a.bat", "set \"VM_NAME=a\"\n"},
          {"B.bat", "set \"VM_NAME=B\"\n"}},
         0, "B\na/z\na\nb\n"},
        {"duplicates are kept", {{"a.bat", "set \"VM_NAME=same\"\n"}, {"b.bat", "set \"VM_NAME=same\"\n"}}, 0,
         "same\nsame\n"},
        {"longest allowed line", {{"a.bat", kMaxLine + "\nset \"VM_NAME=ok\"\n"}}, 0, "ok\n"},
        {"longest allowed last line without feed", {{"a.bat", "set \"VM_NAME=ok\"\n" + kMaxLine}}, 0, "ok\n"},
        {"carriage return counts toward the limit", {{"a.bat", kMaxLine + "\r\n"}}, 5, "", "Error reading file:"},
        {"too long last line without feed", {{"a.bat", "set \"VM_NAME=no\"\n" + kMaxLine + "z"}}, 5, "",
         "Error reading file:"},
        {"too long line hides every value",
         {{"a.bat", "set \"VM_NAME=first\"\n"}, {"b.bat", "set \"VM_NAME=x\"\n" + kLongLine + "\n"}}, 5, "",
         "Error reading file:"},
        {"empty folder", {}, 7, ""},
    };
}

TEST(Pellisk, CasesOverTemporaryTrees) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Tree tree;
        for (const auto& [path, bytes] : c.files) tree.file(path, bytes);
        const RunResult r = runPellisk({tree.root().string()});
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        if (c.errStart.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << r.err;
            EXPECT_EQ(r.err.back(), '\n');
        }
    }
}

TEST(Pellisk, ArgumentsAndFolderChecks) {
    Tree tree;
    tree.file("a.bat", "set \"VM_NAME=x\"\n");

    const RunResult none = runPellisk({});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "Please provide a folder path.\n");
    EXPECT_EQ(none.out, "");

    const RunResult missing = runPellisk({(tree.root() / "nope").string()});
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.err.rfind("Error accessing folder: ", 0), 0u) << missing.err;

    const RunResult file = runPellisk({(tree.root() / "a.bat").string()});
    EXPECT_EQ(file.code, 3);
    EXPECT_EQ(file.err, "The provided path is not a valid directory.\n");

    // Only the first argument counts.
    const RunResult extra = runPellisk({tree.root().string(), "/nonexistent"});
    EXPECT_EQ(extra.code, 0);
    EXPECT_EQ(extra.out, "x\n");
}

// Wine follows host links as plain files and folders, so link behaviour is a host matter.
TEST(Pellisk, LinksAreVisitedNeverEntered) {
    if (underWine()) GTEST_SKIP() << "links are not visible as links under Wine";
    Tree tree;
    tree.file("real/a.bat", "set \"VM_NAME=real\"\n");
    tree.link("z-link", (tree.root() / "real").string());
    const RunResult r = runPellisk({tree.root().string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "real\n");  // not twice: the link to the folder is not entered

    // A folder given as a link passes the folder check but is not entered.
    const RunResult viaLink = runPellisk({(tree.root() / "z-link").string()});
    EXPECT_EQ(viaLink.code, 7);
    EXPECT_EQ(viaLink.out, "");

    // A dangling link with the batch extension cannot be opened.
    tree.link("zz.bat", (tree.root() / "gone").string());
    const RunResult dangling = runPellisk({tree.root().string()});
    EXPECT_EQ(dangling.code, 4);
    EXPECT_EQ(dangling.out, "");
    EXPECT_EQ(dangling.err.rfind("Error opening file: ", 0), 0u) << dangling.err;
}

TEST(Pellisk, UnreadableFolderFailsTheWalk) {
    if (underWine()) GTEST_SKIP() << "host permissions do not map onto Wine";
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    Tree tree;
    tree.file("locked/a.bat", "set \"VM_NAME=x\"\n");
    fs::permissions(tree.root() / "locked", fs::perms::none);
    const RunResult r = runPellisk({tree.root().string()});
    fs::permissions(tree.root() / "locked", fs::perms::owner_all);
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error walking through the directory: ", 0), 0u) << r.err;
}

}  // namespace
