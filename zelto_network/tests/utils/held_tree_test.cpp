// The walk of a tree a user controls: every entry is opened through the folder above it, so
// a folder or file swapped for a link after it was listed, and a link on the way down, lead
// nowhere.
#include "utils/held_tree.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace held_tree {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed at the end of this statement and the text
// is on disk when the function returns.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty text, so a comparison with a non-empty text also
// shows that the file exists.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The iterator does not go down into linked folders, and a root that is missing gives an empty
// set, not an exception. Folders are listed as well as files.
std::set<std::string> entriesOf(const fs::path& root) {
    std::set<std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error))
        entries.insert(fs::relative(it->path(), root).string());
    return entries;
}

class HeldTreeTest : public ::testing::Test {
protected:
    // Below the source lie three files and two folders, 4 + 2 + 1 = 7 bytes in all. The names
    // outside occur nowhere in the source, so one of them in the target shows that a folder link
    // was followed.
    void SetUp() override {
        write(source() / "a.bin", "aaaa");
        write(source() / "sub/b.bin", "bb");
        write(source() / "sub/deeper/c.bin", "c");
        write(outside() / "precious.bin", "0123456789");
        write(outside() / "more/secret.bin", "secret");
    }
    fs::path root() const { return fs::path(dir.path().toStdString()); }
    fs::path source() const { return root() / "source"; }
    fs::path outside() const { return root() / "outside"; }
    fs::path target() const { return root() / "target"; }
    QString text(const fs::path& path) const { return QString::fromStdString(path.string()); }

    QTemporaryDir dir;
};

TEST_F(HeldTreeTest, CopiesAndCountsWhatTheHeldFolderHolds) {
    // One link to a folder and one to a file. Both point at things that exist, so their absence
    // from the copy cannot come from a dangling link.
    fs::create_directory_symlink(outside(), source() / "sub/linked");
    fs::create_symlink(outside() / "precious.bin", source() / "file-link");
    const Result<platform::NativeHold> held = open(text(source()));
    ASSERT_TRUE(held) << held.error().message.toStdString();
    std::set<std::string> links;
    CopyHooks hooks;
    // Links are reported by their path below the held folder, and the copy goes on past them.
    hooks.onLink = [&links](const QString& relative) { links.insert(relative.toStdString()); };
    const Result<> copied = copyInto(*held, text(target()), hooks);
    ASSERT_TRUE(copied) << copied.error().message.toStdString();
    EXPECT_EQ(entriesOf(target()), (std::set<std::string>{"a.bin", "sub", "sub/b.bin", "sub/deeper",
                                                          "sub/deeper/c.bin"}));
    EXPECT_EQ(contentOf(target() / "sub/deeper/c.bin"), "c");
    EXPECT_EQ(links, (std::set<std::string>{"sub/linked", "file-link"}));
    const Result<Totals> totals = totalsOf(*held);
    ASSERT_TRUE(totals) << totals.error().message.toStdString();
    // Three files and two folders. Neither the two links nor the source folder itself count, and
    // the 10 bytes behind file-link are not added to the 7.
    EXPECT_EQ(totals->entries, 5);
    EXPECT_EQ(totals->bytes, 7);
}

TEST_F(HeldTreeTest, AnEntrySwappedForALinkAfterItWasListedIsNeverFollowed) {
    struct Row {
        const char* what;
        const char* swapped;  // below the source, swapped once the walk has listed it
        fs::path to;          // what the link points at
    };
    const std::vector<Row> rows = {
        {"a folder for a link to a folder elsewhere", "sub", outside()},
        {"a folder below for a link to a folder elsewhere", "sub/deeper", outside() / "more"},
        {"a file for a link to a file elsewhere", "a.bin", outside() / "precious.bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts without a target, and "moved" has to be free because the hook renames
        // the original entry to that name.
        fs::remove_all(target());
        fs::remove_all(root() / "moved");
        const Result<platform::NativeHold> held = open(text(source()));
        ASSERT_TRUE(held);
        bool swapped = false;
        CopyHooks hooks;
        // Asked for each entry after its folder was listed and right before it is opened:
        // the moment a check by path and a use by path would differ.
        hooks.leaveOut = [&](const QString& relative) {
            // The flag keeps the swap to one time: a further call for the same path would try to
            // rename the link itself.
            if (relative.toStdString() == row.swapped && !swapped) {
                const fs::path at = source() / row.swapped;
                fs::rename(at, root() / "moved");
                // The name was freed by the rename just before, so the link takes the exact place
                // of the listed entry. The kind of link follows what it points at.
                fs::is_directory(row.to) ? fs::create_directory_symlink(row.to, at)
                                         : fs::create_symlink(row.to, at);
                swapped = true;
            }
            // Nothing is left out, so the walk goes on to open the entry that has just been
            // swapped.
            return false;
        };
        const Result<> copied = copyInto(*held, text(target()), hooks);
        // A swapped entry does not fail the copy as a whole.
        EXPECT_TRUE(copied) << copied.error().message.toStdString();
        EXPECT_TRUE(swapped);
        for (const std::string& entry : entriesOf(target())) {
            EXPECT_EQ(entry.find("precious"), std::string::npos) << entry;
            EXPECT_EQ(entry.find("secret"), std::string::npos) << entry;
        }
        // Put back for the next row.
        fs::remove(source() / row.swapped);
        // Removing the link leaves its target alone and frees the name for the original entry.
        fs::rename(root() / "moved", source() / row.swapped);
    }
}

TEST_F(HeldTreeTest, ALinkOnTheWayDownOpensNothing) {
    // The link leads to a good folder, so a refusal is due to the link and not to a missing
    // target. It is tried as the last part of the path and as a part on the way.
    fs::create_directory_symlink(source(), root() / "via");
    EXPECT_FALSE(open(text(root() / "via")));
    EXPECT_FALSE(open(text(root() / "via/sub")));
    const Result<platform::NativeHold> held = open(text(source()));
    ASSERT_TRUE(held);
    fs::create_directory_symlink(outside(), source() / "linked");
    // The folder "more" does exist behind the link. The next line opens a real path of the same
    // depth for comparison.
    EXPECT_FALSE(openBelow(*held, QStringLiteral("linked/more")));
    EXPECT_TRUE(openBelow(*held, QStringLiteral("sub/deeper")));
    const Result<platform::NativeHold> missing = openBelow(*held, QStringLiteral("none"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(isMissing(missing.error()));
    // A refused link is an error of another kind than an absent entry, so callers can tell the two
    // apart.
    EXPECT_FALSE(isMissing(open(text(root() / "via")).error()));
}

TEST_F(HeldTreeTest, AFileIsReadWholeThroughItsFolderWithinItsLimit) {
    const Result<platform::NativeHold> held = open(text(source()));
    ASSERT_TRUE(held);
    // The limit is inclusive: four bytes pass a limit of 4, while a limit of 3 gives an error and
    // not the first three bytes.
    EXPECT_EQ(readFile(*held, QStringLiteral("a.bin"), 4).value_or(QByteArray("-")),
              QByteArray("aaaa"));
    EXPECT_FALSE(readFile(*held, QStringLiteral("a.bin"), 3));
    EXPECT_FALSE(readFile(*held, QStringLiteral("sub"), 10));
    fs::create_symlink(outside() / "precious.bin", source() / "file-link");
    // The limit of 100 is well above the 10 bytes behind the link, so size cannot be the reason
    // for the refusal.
    EXPECT_FALSE(readFile(*held, QStringLiteral("file-link"), 100));
    EXPECT_TRUE(isMissing(readFile(*held, QStringLiteral("none"), 10).error()));
}

}  // namespace
}  // namespace held_tree
