// Generated trees with failures placed at random: the run on all processors must give
// the very bytes, exit code and message of the run on one, and both must give what the
// generated tree holds, up to the first failure in walk order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pellisk_runner.h"

namespace pellisk_test {
namespace {

constexpr int kTrees = 24;

struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(std::size_t percent) { return below(100) < percent; }
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }
};

// What an entry of a generated tree is; the last four are no regular file.
enum class Kind { folder, file, fifo, deviceLink, danglingLink, folderLink };

struct Spec {
    Kind kind = Kind::folder;
    std::string bytes;                     // a file's contents
    std::string values;                    // what a file's lines set, each followed by a line feed
    bool lineTooLong = false;              // a file holds a line over the limit
    std::map<std::string, Spec> children;  // a folder's entries, in byte order
};

bool isBatchName(const std::string& name) {
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".bat") == 0;
}

std::string randomValue(Random& random) {
    static const char kChars[] = "abcXYZ019-_. ";
    std::string value;
    for (std::size_t n = random.below(12); n > 0; --n)
        value += kChars[random.below(sizeof kChars - 1)];
    return value;
}

// A file of batch lines, some of which set a value; now and then a long one.
void fillFile(Spec& file, Random& random) {
    static const char* const kNoise[] = {
        "@echo off",        "set \"VM_SIZE=2\"",    "rem set VM_NAME=x",
        "set VM_NAME=bare", "set\"VM_NAME=tight\"", "call start.bat"};
    const std::size_t lines = random.chance(5) ? 2000 + random.below(3000) : random.below(12);
    for (std::size_t i = 0; i < lines; ++i) {
        if (random.chance(30)) {
            const std::string value = randomValue(random);
            switch (random.below(3)) {
                case 0:
                    file.bytes += "set \"VM_NAME=" + value + "\"";
                    break;
                case 1:
                    file.bytes += "SET  \"vm_name=" + value + "\" & set \"VM_NAME=second\"";
                    break;
                default:
                    file.bytes += "@reset\t\"Vm_Name=" + value + "\"";
                    break;
            }
            file.values += value + "\n";
        } else {
            file.bytes += random.pick(kNoise);
        }
        if (i + 1 < lines || random.chance(70)) file.bytes += random.chance(50) ? "\r\n" : "\n";
    }
}

std::string randomName(Random& random, bool folder) {
    static const char kChars[] = "abAB09_-";
    std::string name;
    for (std::size_t n = 1 + random.below(5); n > 0; --n)
        name += kChars[random.below(sizeof kChars - 1)];
    if (random.chance(10)) name += "\xc3\xa9";  // é: byte order, not letter order
    static const char* const kFileEndings[] = {".bat", ".bat", ".bat", ".bat", ".BAT", ".txt", ""};
    name += folder ? (random.chance(10) ? ".bat" : "") : random.pick(kFileEndings);
    return name;
}

void fillFolder(Spec& folder, Random& random, int depth) {
    for (std::size_t n = random.below(depth == 0 ? 14 : 7); n > 0; --n) {
        const bool isFolder = depth < 4 && random.chance(30);
        const auto [it, added] = folder.children.try_emplace(randomName(random, isFolder));
        if (!added) continue;
        Spec& child = it->second;
        child.kind = isFolder ? Kind::folder : Kind::file;
        if (isFolder) {
            fillFolder(child, random, depth + 1);
        } else {
            fillFile(child, random);
        }
    }
}

void collectBatchFiles(Spec& folder, std::vector<Spec*>& files) {
    for (auto& [name, child] : folder.children) {
        if (child.kind == Kind::folder) collectBatchFiles(child, files);
        if (child.kind == Kind::file && isBatchName(name)) files.push_back(&child);
    }
}

// Turns up to three batch files into failures; under Wine only lines too long, as the
// other kinds are host objects it does not show as such.
void placeFailures(Spec& root, Random& random) {
    std::vector<Spec*> files;
    collectBatchFiles(root, files);
    for (std::size_t n = random.below(4); n > 0 && !files.empty(); --n) {
        Spec& file = *files[random.below(files.size())];
        static const Kind kNotRegular[] = {Kind::fifo, Kind::deviceLink, Kind::danglingLink,
                                           Kind::folderLink};
        if (underWine() || random.chance(20)) {
            file.lineTooLong = true;
            const std::size_t at = file.bytes.empty() ? 0 : random.below(file.bytes.size());
            const std::size_t feed = file.bytes.rfind('\n', at);
            file.bytes.insert(feed == std::string::npos ? 0 : feed + 1,
                              std::string(65536 + random.below(5000), 'x') + "\n");
        } else {
            file.kind = random.pick(kNotRegular);
        }
    }
}

void write(const Spec& folder, Tree& tree, const std::string& relative) {
    for (const auto& [name, child] : folder.children) {
        const std::string here = relative.empty() ? name : relative + "/" + name;
        switch (child.kind) {
            case Kind::folder:
                tree.folder(here);
                write(child, tree, here);
                break;
            case Kind::file:
                tree.file(here, child.bytes);
                break;
            case Kind::fifo:
                tree.fifo(here);
                break;
            case Kind::deviceLink:
                tree.link(here, "/dev/urandom");
                break;
            case Kind::danglingLink:
                tree.link(here, "gone");
                break;
            case Kind::folderLink:
                tree.link(here, ".");
                break;
        }
    }
}

struct Expected {
    int code = 7;
    std::string out;
    std::string failedPath;
};

// The walk over the generated tree: false once it ends at a failure.
bool expect(const Spec& folder, const std::string& path, Expected& expected) {
    for (const auto& [name, child] : folder.children) {
        const std::string here = path + "/" + name;
        if (child.kind == Kind::folder) {
            if (!expect(child, here, expected)) return false;
            continue;
        }
        if (!isBatchName(name)) continue;
        if (child.kind != Kind::file || child.lineTooLong) {
            expected = {child.kind == Kind::file ? 5 : 4, {}, here};
            return false;
        }
        expected.out += child.values;
        if (!expected.out.empty()) expected.code = 0;
    }
    return true;
}

std::string withSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

TEST(PelliskRandomTrees, AllProcessorsAgreeWithOneAndWithTheTree) {
    for (int seed = 1; seed <= kTrees; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Random random{0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(seed)};
        Spec root;
        fillFolder(root, random, 0);
        placeFailures(root, random);
        Tree tree;
        write(root, tree, "");
        Expected expected;
        expect(root, tree.root().string(), expected);

        const RunResult one = runPellisk({tree.root().string()}, Processors::one);
        const RunResult all = runPellisk({tree.root().string()}, Processors::all);
        EXPECT_EQ(all.code, one.code);
        EXPECT_EQ(all.out, one.out);
        EXPECT_EQ(all.err, one.err);

        EXPECT_EQ(one.code, expected.code);
        EXPECT_EQ(one.out, expected.out);
        if (expected.code == 4 || expected.code == 5) {
            const std::string head =
                expected.code == 4 ? "Error opening file: " : "Error reading file: ";
            EXPECT_EQ(withSlashes(one.err).rfind(head + expected.failedPath + " ", 0), 0u)
                << one.err;
        } else {
            EXPECT_EQ(one.err, "");
        }
    }
}

}  // namespace
}  // namespace pellisk_test
