/*
 * Tests openOwnFolder on real directories: each row first plants something below a fresh temporary
 * base, then asks for the levels "a" and "b" and inspects what is there. Usable levels are kept
 * and tightened, others are moved aside under a new name, and a level that cannot be moved yields
 * an error and no path. The rows that change ownership need an account that may do so, normally
 * root.
 */
#include "platform/own_folder.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Keeps a folder's entries from being renamed or removed, as an entry that the client
// cannot set aside; undone at the end.
class Immutable {
public:
    explicit Immutable(const fs::path& folder) : m_folder(folder) { set(true); }
    ~Immutable() { set(false); }
    bool held() const { return m_held; }

private:
    // Reads the flags first and changes one bit, so the folder's other flags survive. A failure is
    // not reported but leaves `m_held` false, which the test reads through held() to skip itself.
    void set(bool on) {
        const int descriptor = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (descriptor < 0) return;
        int flags = 0;
        if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            m_held = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0 && on;
        }
        ::close(descriptor);
    }
    fs::path m_folder;
    bool m_held = false;
};

// lstat looks at a link itself and not at its target. The mask drops the file type and keeps the
// permission bits with setuid, setgid and sticky.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(OwnFolder, EachLevelIsMadeOrAcceptedOrSetAside) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& base)> before;  // what lies there first
        int setAside;                                      // entries moved away
    };
    // The links point to a directory that exists, so following one would succeed and has to be
    // noticed by other means.
    const fs::path elsewhere = fs::temp_directory_path();
    const std::vector<Row> rows = {
        {"nothing yet", [](const fs::path&) {}, 0},
        {"its own folders", [](const fs::path& base) { fs::create_directories(base / "a/b"); }, 0},
        {"its own folders, which others can read",
         [](const fs::path& base) {
             // Access for reading is no reason to move a level: 0755 and 0750 are narrowed in
             // place and nothing is set aside.
             fs::create_directories(base / "a/b");
             ::chmod((base / "a").c_str(), 0755);
             ::chmod((base / "a/b").c_str(), 0750);
         },
         0},
        {"a link in the first level's place",
         [&](const fs::path& base) { fs::create_directory_symlink(elsewhere, base / "a"); }, 1},
        {"a link in the last level's place",
         [&](const fs::path& base) {
             fs::create_directories(base / "a");
             fs::create_directory_symlink(elsewhere, base / "a/b");
         },
         1},
        {"a file in a level's place",
         [](const fs::path& base) { std::ofstream(base / "a") << "x"; }, 1},
        {"a level others can write to",
         [](const fs::path& base) {
             // "b" moves along inside "a", so one entry is counted, not two.
             fs::create_directories(base / "a/b");
             ::chmod((base / "a").c_str(), 0777);
         },
         1},
        {"a level its group can write to",
         [](const fs::path& base) {
             fs::create_directories(base / "a/b");
             ::chmod((base / "a/b").c_str(), 0770);
         },
         1},
        {"a level another account owns",
         [](const fs::path& base) {
             fs::create_directories(base / "a/b");
             ASSERT_EQ(::chown((base / "a/b").c_str(), 65534, 65534), 0);
         },
         1},
        {"a level another account made for itself alone",
         [](const fs::path& base) {
             fs::create_directories(base / "a/b");
             ::chmod((base / "a").c_str(), 0700);
             // The mode 0700 looks private, so the owner is the one thing that gives this level
             // away.
             ASSERT_EQ(::chown((base / "a").c_str(), 65534, 65534), 0);
         },
         1},
        {"every numbered name beside a squatted level taken first",
         [&](const fs::path& base) {
             fs::create_directories(base / "a");
             ::chmod((base / "a").c_str(), 0777);
             // Takes the names 1 to 99. The move must still succeed, which it does as the chosen
             // name ends in a random part.
             for (int n = 1; n < 100; ++n)
                 fs::create_directory_symlink(elsewhere,
                                              base / ("a.set-aside-" + std::to_string(n)));
         },
         1},
        {"both levels squatted",
         [&](const fs::path& base) {
             fs::create_directories(base / "a");
             ::chmod((base / "a").c_str(), 0777);
             fs::create_directory_symlink(elsewhere, base / "a.set-aside-1");
         },
         1},
    };
    for (const Row& row : rows) {
        QTemporaryDir root;
        const fs::path base = root.path().toStdString();
        row.before(base);
        const OwnFolder folder = openOwnFolder(base, {"a", "b"});
        EXPECT_TRUE(folder.error.empty()) << row.what << ": " << folder.error;
        EXPECT_EQ(folder.path, base / "a/b") << row.what;
        // Two names give three levels, as the base is counted with them.
        EXPECT_EQ(folder.levels.size(), 3u) << row.what;
        EXPECT_EQ(static_cast<int>(folder.setAside.size()), row.setAside) << row.what;
        for (const fs::path& level : {base / "a", base / "a/b"}) {
            // is_directory follows links, so a link to `elsewhere` would pass the next check; this
            // one rules it out.
            EXPECT_FALSE(fs::is_symlink(level)) << row.what;
            EXPECT_TRUE(fs::is_directory(level)) << row.what;
            // Another account can neither change nor read what the client keeps.
            EXPECT_EQ(modeOf(level) & 077, 0u) << row.what;
        }
        // What was set aside stays, beside the level, under a name with a random part: nothing
        // below it is removed or entered.
        EXPECT_TRUE(fs::is_directory(elsewhere)) << row.what;
        for (const std::string& moved : folder.setAside) {
            // An entry is the new path followed by a remark in brackets, so the text is cut at "
            // (" to get the path.
            const std::string path = moved.substr(0, moved.find(" ("));
            EXPECT_NE(path.find(".set-aside-"), std::string::npos) << row.what << ": " << moved;
            // Counts the characters after the last hyphen: a path of 40 characters with that
            // hyphen at index 23 gives 40 - 23 - 1 = 16.
            EXPECT_EQ(path.size() - path.rfind('-') - 1, 16u) << row.what << ": " << moved;
            // symlink_status looks at the moved link itself, so it is found whatever its target
            // is.
            EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << row.what << ": " << moved;
        }
    }
}

TEST(OwnFolder, MadeLevelsAreTheOwnersAlone) {
    QTemporaryDir root;
    const fs::path base = root.path().toStdString();
    const OwnFolder folder = openOwnFolder(base, {"a", "b"});
    ASSERT_TRUE(folder.error.empty()) << folder.error;
    EXPECT_EQ(modeOf(base / "a") & 077, 0u);
    EXPECT_EQ(modeOf(base / "a/b") & 077, 0u);
}

TEST(OwnFolder, ALevelThatCannotBeSetAsideGivesNoFolder) {
    QTemporaryDir root;
    const fs::path base = root.path().toStdString();
    fs::create_directories(base / "a");
    fs::create_directory_symlink(fs::temp_directory_path(), base / "a/b");
    // Set after the link is planted, since an immutable folder takes no new entries. Declared
    // after `root`, so it is undone before the temporary directory is removed.
    const Immutable frozen(base / "a");
    if (!frozen.held()) GTEST_SKIP() << "this file system cannot make a folder immutable";
    const OwnFolder folder = openOwnFolder(base, {"a", "b"});
    EXPECT_TRUE(folder.path.empty());
    EXPECT_NE(folder.error.find("cannot be set aside"), std::string::npos) << folder.error;
    // The link is still in its place: a failed move leaves the entry as it was.
    EXPECT_TRUE(fs::is_symlink(base / "a/b"));
}

}  // namespace
}  // namespace platform
