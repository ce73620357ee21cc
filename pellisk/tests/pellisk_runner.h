// Runs the real scanner as a child process on temporary trees.
//
// PELLISK_EXE names the binary under test (default: the one built beside the tests);
// PELLISK_RUNNER, when set, is a program that runs it (wine, for the Windows build).
//
// A run whose outcome is not one the scanner gives (an exit code with the stream that goes
// with it) did not get the scanner's answer: its start failed, or something ended it. Such
// a run fails the current test, saying how it ended and what Wine said about it.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace pellisk_test {

struct RunResult {
    int code = -1;  // -1: did not exit by itself in time, or could not be started
    std::string out;
    std::string err;   // the scanner's standard error
    std::string wine;  // Wine's own messages, which share the scanner's standard error
};

// How many processors the scanner may use: one, or all that this test may use.
enum class Processors { one, all };

const char* processorsName(Processors processors);  // "OneProcessor", "AllProcessors"
void PrintTo(Processors processors, std::ostream* os);

// The scanner's run with `args`; it is killed after a time limit.
RunResult runPellisk(const std::vector<std::string>& args, Processors processors = Processors::all);

// How many processors this process may use.
int usableProcessors();

bool underWine();

// A temporary folder with files, folders, links and FIFOs, removed with the object.
class Tree {
public:
    Tree();
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const std::filesystem::path& root() const { return _root; }

    void file(const std::string& relative, const std::string& bytes);
    void folder(const std::string& relative);
    void link(const std::string& relative, const std::string& target);
    void fifo(const std::string& relative);

private:
    std::filesystem::path _root;
};

}  // namespace pellisk_test
