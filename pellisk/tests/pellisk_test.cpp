// Runs the real scanner on small temporary trees and compares its exit code, standard
// output bytes and the start of standard error. The table runs on one processor and on
// all of them: the pool that reads ahead must not change a byte.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link_rule.h"
#include "pellisk_runner.h"

namespace fs = std::filesystem;

namespace pellisk_test {
namespace {

// Something to create in a case's tree, at a path relative to its root. Two strings in braces make
// a file, as that is the default kind; parent folders need no entry of their own.
struct Entry {
    enum class Kind { file, link, fifo };
    std::string path;
    std::string bytes;  // a link's target
    Kind kind = Kind::file;
};

// The target is stored as written. A relative one is resolved from the folder that holds the link,
// and it need not exist: "gone" gives a dangling link.
Entry linkTo(std::string path, std::string target) {
    return {std::move(path), std::move(target), Entry::Kind::link};
}
Entry fifo(std::string path) { return {std::move(path), {}, Entry::Kind::fifo}; }

struct Case {
    const char* name;
    std::vector<Entry> entries;
    int code;
    std::string out;
    // Empty means that standard error must be empty. Otherwise it is compared as a prefix, which
    // leaves out the path and the reason that follow.
    std::string errStart = {};
    // Wine shows host links as what they point to, and FIFOs and devices as entries
    // whose status cannot be read.
    bool hostOnly = false;
};

// Well over the line limit, whereas kMaxLine is the longest line still accepted: one more byte, be
// it a "z" or a carriage return, makes 65536 and the read fails with code 5.
const std::string kLongLine(70000, 'x');
const std::string kMaxLine(65535, 'y');

// Lines of filler up to `size` bytes, each within the line limit.
std::string filler(std::size_t size) {
    std::string text;
    while (text.size() < size) {
        // The 1 taken off leaves room for the line feed, so the text ends at exactly `size` bytes.
        // filler(2500) gives two lines of 1000 bytes and a last one of 499 letters and its feed.
        // The loop condition leaves at least one byte, so the subtraction cannot wrap below zero.
        const std::size_t line = std::min<std::size_t>(999, size - text.size() - 1);
        text.append(line, 'r').push_back('\n');
    }
    return text;
}

// Files are read in chunks of this many bytes.
constexpr std::size_t kChunk = 1 << 18;

// Two rows depend on exact sizes around kChunk. With kChunk - 8 bytes of filler, the first read
// ends after the eight bytes `set "VM_` and the rest of the assignment comes with the second. The
// assignment of "exact" is 19 bytes long, so kChunk - 19 bytes of filler make a file of exactly
// kChunk bytes. Changing either text means counting again.
std::vector<Case> cases() {
    // Order follows bytes at each folder level: "B.bat" comes before "a", and the folder "a"
    // before "a.bat", so a/z.bat is read ahead of a.bat. In the long s row the literal is split
    // after \xbf because the hex escape would otherwise take in the "e" that follows.
    return {
        {"plain assignment", {{"a.bat", "set \"VM_NAME=alpha\"\n"}}, 0, "alpha\n"},
        {"any case and several blanks", {{"a.bat", "SET   \"vm_name=Beta\"\n"}}, 0, "Beta\n"},
        {"tab and form feed count as blanks", {{"a.bat", "set\t\f\"VM_NAME=tab\"\n"}}, 0, "tab\n"},
        {"vertical tab is no blank", {{"a.bat", "set\v\"VM_NAME=vt\"\n"}}, 7, ""},
        {"empty value is a value", {{"a.bat", "set \"VM_NAME=\"\n"}}, 0, "\n"},
        {"only the first assignment of a line",
         {{"a.bat", "set \"VM_NAME=one\" & set \"VM_NAME=two\"\n"}},
         0,
         "one\n"},
        {"no quotes, no value", {{"a.bat", "set VM_NAME=bare\n"}}, 7, ""},
        {"no blank after set", {{"a.bat", "set\"VM_NAME=tight\"\n"}}, 7, ""},
        {"no closing quote", {{"a.bat", "set \"VM_NAME=open\n"}}, 7, ""},
        {"inside a longer word and after commands",
         {{"a.bat", "echo off && reset \"VM_NAME=re\"\n@set \"VM_NAME=at\"\n"}},
         0,
         "re\nat\n"},
        {"first failed start does not hide a later match",
         {{"a.bat", "set \"X=1\" set \"VM_NAME=later\"\n"}},
         0,
         "later\n"},
        {"crlf lines lose the carriage return",
         {{"a.bat", "set \"VM_NAME=win\"\r\nset \"VM_NAME=two\"\r\n"}},
         0,
         "win\ntwo\n"},
        {"carriage return inside the value stays",
         {{"a.bat", "set \"VM_NAME=a\rb\"\n"}},
         0,
         "a\rb\n"},
        {"last line without line feed", {{"a.bat", "rem\nset \"VM_NAME=tail\""}}, 0, "tail\n"},
        {"bytes copied unchanged",
         {{"a.bat", "set \"VM_NAME=\xff\xfe\xe4\xb8\xad\"\n"}},
         0,
         "\xff\xfe\xe4\xb8\xad\n"},
        {"long s folds to s",
         {{"a.bat",
           "\xc5\xbf"
           "et \"VM_NAME=longs\"\n"}},
         0,
         "longs\n"},
        {"capital extension skipped",
         {{"a.BAT", "set \"VM_NAME=caps\"\n"}, {"b.Bat", "set \"VM_NAME=mixed\"\n"}},
         7,
         ""},
        {"other extensions skipped",
         {{"a.txt", "set \"VM_NAME=t\"\n"},
          {"a.bat.txt", "set \"VM_NAME=u\"\n"},
          {"bat", "set \"VM_NAME=v\"\n"}},
         7,
         ""},
        {"folder named .bat is entered",
         {{"d.bat/inner.bat", "set \"VM_NAME=inner\"\n"}},
         0,
         "inner\n"},
        {"byte order, sub-folder before later file",
         {{"b.bat", "set \"VM_NAME=b\"\n"},
          {"a/z.bat", "set \"VM_NAME=a/z\"\n"},
          {"a.bat", "set \"VM_NAME=a\"\n"},
          {"B.bat", "set \"VM_NAME=B\"\n"}},
         0,
         "B\na/z\na\nb\n"},
        {"duplicates are kept",
         {{"a.bat", "set \"VM_NAME=same\"\n"}, {"b.bat", "set \"VM_NAME=same\"\n"}},
         0,
         "same\nsame\n"},
        {"longest allowed line", {{"a.bat", kMaxLine + "\nset \"VM_NAME=ok\"\n"}}, 0, "ok\n"},
        {"longest allowed last line without feed",
         {{"a.bat", "set \"VM_NAME=ok\"\n" + kMaxLine}},
         0,
         "ok\n"},
        {"carriage return counts toward the limit",
         {{"a.bat", kMaxLine + "\r\n"}},
         5,
         "",
         "Error reading file:"},
        {"too long last line without feed",
         {{"a.bat", "set \"VM_NAME=no\"\n" + kMaxLine + "z"}},
         5,
         "",
         "Error reading file:"},
        {"too long line hides every value",
         {{"a.bat", "set \"VM_NAME=first\"\n"},
          {"b.bat", "set \"VM_NAME=x\"\n" + kLongLine + "\n"}},
         5,
         "",
         "Error reading file:"},
        {"the first failure in walk order is the one reported",
         {{"a/long.bat", kLongLine}, {"b.bat", "set \"VM_NAME=x\"\n"}, linkTo("c.bat", "gone")},
         5,
         "",
         "Error reading file:"},
        {"a link to a batch file is read",
         {{"real/a.txt", "set \"VM_NAME=linked\"\n"}, linkTo("b.bat", "real/a.txt")},
         0,
         "linked\n",
         {},
         true},
        {"a FIFO named .bat cannot be opened",
         {{"a.bat", "set \"VM_NAME=before\"\n"},
          fifo("b.bat"),
          {"c.bat", "set \"VM_NAME=after\"\n"}},
         4,
         "",
         "Error opening file:",
         true},
        {"a link to a character device named .bat cannot be opened",
         {{"a.bat", "set \"VM_NAME=before\"\n"}, linkTo("b.bat", "/dev/urandom")},
         4,
         "",
         "Error opening file:",
         true},
        {"a link to a folder named .bat cannot be opened",
         {{"real/a.bat", "set \"VM_NAME=inner\"\n"}, linkTo("z.bat", "real")},
         4,
         "",
         "Error opening file:",
         true},
        {"a FIFO with another name is skipped",
         {fifo("a.txt"), {"b.bat", "set \"VM_NAME=b\"\n"}},
         0,
         "b\n",
         {},
         true},
        {"an assignment across two reads",
         {{"a.bat", filler(kChunk - 8) + "set \"VM_NAME=across\"\n" + filler(70000) +
                        "set \"VM_NAME=later\"\n"}},
         0,
         "across\nlater\n"},
        {"a file of exactly one read, last line without feed",
         {{"a.bat", filler(kChunk - 19) + "set \"VM_NAME=exact\""}},
         0,
         "exact\n"},
        {"empty folder", {}, 7, ""},
    };
}

class PelliskCases : public testing::TestWithParam<Processors> {};

TEST_P(PelliskCases, OverTemporaryTrees) {
    if (GetParam() == Processors::all && usableProcessors() < 2) {
        GTEST_SKIP() << "one processor: the run on all of them is the run on one";
    }
    // The loop keeps the returned vector alive until it ends, so the reference to each row stays
    // valid.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Leaves out just this row; GTEST_SKIP here would end the test and drop the rows after it.
        if (c.hostOnly && underWine()) continue;
        // A new tree for each row, so no file of an earlier row can add a value or a failure.
        Tree tree;
        for (const Entry& e : c.entries) {
            switch (e.kind) {
                case Entry::Kind::file:
                    tree.file(e.path, e.bytes);
                    break;
                case Entry::Kind::link:
                    tree.link(e.path, e.bytes);
                    break;
                case Entry::Kind::fifo:
                    tree.fifo(e.path);
                    break;
            }
        }
        const RunResult r = runPellisk({tree.root().string()}, GetParam());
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

INSTANTIATE_TEST_SUITE_P(Processors, PelliskCases,
                         testing::Values(Processors::one, Processors::all),
                         [](const testing::TestParamInfo<Processors>& info) {
                             // The name becomes part of the test's name, where GoogleTest takes
                             // only letters, digits and underscores.
                             return processorsName(info.param);
                         });

// Failures that come before any walk. runPellisk judges these runs too: each needs an empty
// standard output and a message that ends in a line feed, or it adds a failure of its own.
TEST(Pellisk, ArgumentsAndFolderChecks) {
    Tree tree;
    tree.file("a.bat", "set \"VM_NAME=x\"\n");

    const RunResult none = runPellisk({});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "Please provide a folder path.\n");
    EXPECT_EQ(none.out, "");

    const RunResult missing = runPellisk({(tree.root() / "nope").string()});
    EXPECT_EQ(missing.code, 2);
    // rfind with position 0 looks for the text at the very start only, so this is a prefix test;
    // the path and the system's wording after it may vary.
    EXPECT_EQ(missing.err.rfind("Error accessing folder: ", 0), 0u) << missing.err;

    const RunResult file = runPellisk({(tree.root() / "a.bat").string()});
    EXPECT_EQ(file.code, 3);
    EXPECT_EQ(file.err, "The provided path is not a valid directory.\n");

    // Only the first argument counts.
    const RunResult extra = runPellisk({tree.root().string(), "/nonexistent"});
    EXPECT_EQ(extra.code, 0);
    // The value comes from a.bat in the first folder, and the second argument, which names no
    // folder, causes no error.
    EXPECT_EQ(extra.out, "x\n");
}

// A batch file whose path is far past 260 characters is read like any other.
TEST(Pellisk, FoldersPastTheOldPathLimitAreWalked) {
    Tree tree;
    std::string deep;
    // Twelve levels of 31 characters give 372, while each single name stays short enough for
    // common file systems.
    for (int level = 0; level < 12; ++level) deep += std::string(30, 'd') + "/";
    tree.file(deep + "vm.bat", "set \"VM_NAME=deep\"\n");
    // Makes sure that the path is really a long one; with a shorter one the test would pass
    // without proving anything.
    ASSERT_GT((tree.root() / deep).string().size(), 300u);

    const RunResult run = runPellisk({tree.root().string()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "deep\n");
}

// Wine follows host links as plain files and folders, so link behaviour is a host matter.
TEST(Pellisk, LinksAreVisitedNeverEntered) {
    if (underWine()) GTEST_SKIP() << "links are not visible as links under Wine";
    Tree tree;
    tree.file("real/a.bat", "set \"VM_NAME=real\"\n");
    // "z-link" comes after "real" in walk order, so entering it would print the value a second
    // time.
    tree.link("z-link", (tree.root() / "real").string());
    const RunResult r = runPellisk({tree.root().string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "real\n");  // not twice: the link to the folder is not entered

    // A folder given as a link passes the folder check but is not entered.
    const RunResult viaLink = runPellisk({(tree.root() / "z-link").string()});
    // The code for nothing found: the link is accepted as a folder, but the value behind it is not
    // reached.
    EXPECT_EQ(viaLink.code, 7);
    EXPECT_EQ(viaLink.out, "");

    // A dangling link with the batch extension cannot be opened.
    tree.link("zz.bat", (tree.root() / "gone").string());
    const RunResult dangling = runPellisk({tree.root().string()});
    EXPECT_EQ(dangling.code, 4);
    // real/a.bat comes before the link in walk order, yet its value must not show: a failure
    // leaves standard output empty.
    EXPECT_EQ(dangling.out, "");
    EXPECT_EQ(dangling.err.rfind("Error opening file: ", 0), 0u) << dangling.err;
}

// On Windows a directory junction is no symbolic link to std::filesystem: the reparse
// mark of a name surrogate makes the link, whatever the standard library says.
TEST(Pellisk, WindowsReparsePointsThatNameAnotherEntryAreLinks) {
    struct Row {
        const char* what;
        std::uint32_t attributes;
        std::uint32_t tag;
        bool link;
    };
    // 0x400 is the reparse mark among the attributes, and 0x20000000 in a tag marks a name
    // surrogate. 0xA0000003 and 0xA000000C have that bit, 0x9000701A and 0x80000013 do not. The
    // last row has a link's tag without 0x400, so the tag alone must not decide. The rule takes
    // plain numbers, so these rows need no Windows file system.
    const std::vector<Row> rows = {
        {"directory junction", 0x10 | 0x400, 0xA0000003, true},
        {"symbolic link to a folder", 0x10 | 0x400, 0xA000000C, true},
        {"symbolic link to a batch file", 0x20 | 0x400, 0xA000000C, true},
        {"cloud placeholder folder", 0x10 | 0x400, 0x9000701A, false},
        {"deduplicated file", 0x20 | 0x400, 0x80000013, false},
        {"plain folder", 0x10, 0, false},
        {"tag without the reparse mark", 0x20, 0xA000000C, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(pellisk::reparsePointIsLink(row.attributes, row.tag), row.link) << row.what;
}

TEST(Pellisk, UnreadableFolderFailsTheWalk) {
    if (underWine()) GTEST_SKIP() << "host permissions do not map onto Wine";
    // Permission bits do not stop root, so the walk would succeed and the expected failure could
    // not occur.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    Tree tree;
    tree.file("locked/a.bat", "set \"VM_NAME=x\"\n");
    fs::permissions(tree.root() / "locked", fs::perms::none);
    const RunResult r = runPellisk({tree.root().string()});
    // Put back before the checks and before the tree is destroyed: a folder that cannot be listed
    // could not be emptied, and as the destructor ignores errors it would stay behind in /tmp.
    fs::permissions(tree.root() / "locked", fs::perms::owner_all);
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error walking through the directory: ", 0), 0u) << r.err;
}

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : _name(name) {
        // The old value is copied before setenv, which may make the pointer from getenv invalid. A
        // variable that was set but empty is kept apart from one that was not set, so the
        // destructor restores either state.
        if (const char* old = std::getenv(name)) _old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (_old) {
            setenv(_name, _old->c_str(), 1);
        } else {
            unsetenv(_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // The pointer is kept, not the text, so the name must outlive the object; a string literal
    // does.
    const char* _name;
    std::optional<std::string> _old;
};

// The runner tells a start that failed (Wine's, or a program ended from outside) from an
// answer of the scanner, and says what Wine wrote; Wine's lines never count as the
// scanner's. A stand-in of the runner program plays each ending.
TEST(PelliskRunner, AStartWithoutTheScannersAnswerFailsWithWinesMessage) {
    // `err` and `wine` are the two parts of standard error after Wine's lines are taken out, each
    // compared in full.
    struct Row {
        const char* what;
        const char* script;
        int code;
        std::string err;
        std::string wine;
        std::string failure;  // a part of the reported failure; empty: none is reported
    };
    // The exit code alone does not decide. Code 1 is an answer with the scanner's message beside
    // Wine's line, but a failed start when just Wine's line or nothing was written. Code 0 with no
    // output is reported as well, and a child ended by a signal keeps code -1.
    const std::vector<Row> rows = {
        {"a start Wine refuses, with its reason",
         "echo '0024:err:virtual:map_fixed_area mmap error' >&2; exit 1", 1, "",
         "0024:err:virtual:map_fixed_area mmap error\n",
         "exited with 1, with 0 bytes on standard output and 0 on standard error: not an answer "
         "of the scanner, whose start failed or which something else ended. Wine said:\n"
         "0024:err:virtual:map_fixed_area mmap error\n"},
        {"a start that ends silently", "exit 1", 1, "", "", "exited with 1, with 0 bytes"},
        {"the loader's own message", "echo 'wine: could not load ntdll.so' >&2; exit 1", 1, "",
         "wine: could not load ntdll.so\n", "Wine said:\nwine: could not load ntdll.so"},
        {"a program ended by a signal", "kill -9 $$", -1, "", "", "was ended by signal 9"},
        {"values with a success", "echo vm; exit 0", 0, "", "", ""},
        {"a success without values", "exit 0", 0, "", "", "exited with 0"},
        {"a message beside Wine's lines",
         "echo '00f4:err:ntdll:x' >&2; echo 'Please provide a folder path.' >&2; exit 1", 1,
         "Please provide a folder path.\n", "00f4:err:ntdll:x\n", ""},
        {"nothing found", "exit 7", 7, "", "", ""},
        {"an exit code the scanner never gives", "echo 'Error: x' >&2; exit 9", 9, "Error: x\n", "",
         "exited with 9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Tree tree;
        tree.file("runner", std::string("#!/bin/sh\n") + row.script + "\n");
        // Tree::file writes the script without the right to execute, and the start would fail
        // without it.
        fs::permissions(tree.root() / "runner", fs::perms::owner_all);
        // A runner that is set makes runPellisk treat the run as one under Wine, so it separates
        // the lines although no Wine takes part. The variable is declared after the tree and so is
        // put back before the script is deleted.
        const ScopedVariable runner("PELLISK_RUNNER", (tree.root() / "runner").string());
        // The script gets this name as its first argument and ignores it, so no such file need
        // exist; it is there to be found in the failure message.
        const ScopedVariable exe("PELLISK_EXE", "pellisk.exe");

        testing::TestPartResultArray failures;
        RunResult run;
        {
            // Catches the failures that runPellisk adds, which would otherwise fail this test. The
            // block ends before the checks below, or their own failures would be caught too and go
            // unseen.
            const testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &failures);
            run = runPellisk({tree.root().string()}, Processors::one);
        }
        EXPECT_EQ(run.code, row.code);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.wine, row.wine);
        if (row.failure.empty()) {
            EXPECT_EQ(failures.size(), 0);
        } else {
            // Fatal, as the next line reads the first result and there must be one. It ends the
            // whole test, so later rows do not run.
            ASSERT_EQ(failures.size(), 1);
            const std::string message = failures.GetTestPartResult(0).message();
            EXPECT_NE(message.find(row.failure), std::string::npos) << message;
            // The message must also name the program and the choice of processors, so that a
            // failed start can be told from others in a log.
            EXPECT_NE(message.find("pellisk.exe OneProcessor"), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace pellisk_test
