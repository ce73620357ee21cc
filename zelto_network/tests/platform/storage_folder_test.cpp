/*
 * Opens, closes off and removes storage folders on real paths under a temporary one, with POSIX
 * modes and symbolic links as the obstacles. openStorageFolder answers a StorageFolder: on success
 * path, levels and identity are filled, on refusal they are empty and error says why. That object
 * then goes to keepToAdministrators or removeHeldFolder, which answer an empty text on success, so
 * the open comes first. The table tests take a new temporary folder for each row, so no row meets
 * another's leftovers.
 */
#include "platform/storage_folder.h"

#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace platform {
namespace {

namespace fs = std::filesystem;

// lstat reads a link itself and not its target. The mask drops the file type but keeps the set-id
// and sticky bits beside the nine rights, so a comparison with 0700 covers those too.
mode_t permissionsOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

fs::path tempBase(const QTemporaryDir& dir) { return fs::path(dir.path().toStdString()); }

TEST(StorageFolder, EveryLevelIsAPlainFolderAndTheFolderOnlyAdministratorsChange) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& base)> before;  // what lies there first
        bool make;
        bool opened;
        const char* because;    // in the error when refused
        bool readable = false;  // others may read it at first
    };
    const fs::path elsewhere = fs::temp_directory_path();
    const std::vector<Row> rows = {
        {"plain levels", [](const fs::path& base) { fs::create_directories(base / "a/store"); },
         false, true, ""},
        {"the folder readable by others",
         [](const fs::path& base) {
             // 0755 & 022 is 0: others may read but not write, so the folder is accepted. The
             // chmod sets the mode whatever the umask left.
             fs::create_directories(base / "a/store");
             ::chmod((base / "a/store").c_str(), 0755);
         },
         false, true, "", true},
        {"a link at a middle level",
         [&](const fs::path& base) {
             // The link's target holds a store of its own, so following the link would succeed;
             // only the link itself can cause the refusal.
             fs::create_directories(base / "real/store");
             fs::create_directory_symlink(base / "real", base / "a");
         },
         false, false, "it is a link"},
        {"a link in the folder's place",
         [&](const fs::path& base) {
             fs::create_directories(base / "a");
             fs::create_directory_symlink(elsewhere, base / "a/store");
         },
         true, false, "it is a link"},
        {"the folder writable by its group",
         [](const fs::path& base) {
             fs::create_directories(base / "a/store");
             ::chmod((base / "a/store").c_str(), 0770);
         },
         false, false, "others can write to it"},
        {"the folder writable by others",
         [](const fs::path& base) {
             // 0757 & 022 is 002, so the others' write bit alone decides here, as the group's does
             // in the row above (0770 & 022 is 020).
             fs::create_directories(base / "a/store");
             ::chmod((base / "a/store").c_str(), 0757);
         },
         false, false, "others can write to it"},
        {"a file in the folder's place",
         [](const fs::path& base) {
             fs::create_directories(base / "a");
             std::ofstream(base / "a/store") << "x";
         },
         true, false, "it cannot be opened as a folder"},
        {"the folder missing, made",
         [](const fs::path& base) { fs::create_directories(base / "a"); }, true, true, ""},
        {"the folder missing, not to be made",
         [](const fs::path& base) { fs::create_directories(base / "a"); }, false, false,
         "it cannot be opened as a folder"},
        {"its parent missing", [](const fs::path&) {}, true, false,
         "it cannot be opened as a folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        const fs::path base = tempBase(dir);
        row.before(base);
        // An absolute path iterates as its root and then each name: /tmp/x/a/store gives /, tmp,
        // x, a and store, so five levels would be expected for it below.
        const fs::path wanted = base / "a/store";
        std::error_code ignored;
        // Taken before the open, which may make the folder, and without following a link, so that
        // a link counts as something there.
        const bool there = fs::exists(fs::symlink_status(wanted, ignored));
        StorageFolder folder = openStorageFolder(wanted, row.make);
        EXPECT_EQ(folder.path.empty(), !row.opened) << folder.error;
        if (row.opened) {
            EXPECT_EQ(folder.path, wanted);
            EXPECT_TRUE(folder.error.empty()) << folder.error;
            EXPECT_FALSE(folder.identity.empty());
            EXPECT_EQ(folder.made, !there);
            // The root, every level and the folder.
            EXPECT_EQ(folder.levels.size(),
                      static_cast<std::size_t>(std::distance(wanted.begin(), wanted.end())));
            EXPECT_EQ(permissionsOf(wanted) & 022, 0u);
            // A folder the client made is closed to other accounts on request; a folder found
            // in place keeps its rights until then.
            if (row.readable) {
                // 0755 & 077 is 055: opening alone has not narrowed the rights.
                EXPECT_EQ(permissionsOf(wanted) & 077, 055u);
            }
            EXPECT_EQ(keepToAdministrators(folder), "");
            EXPECT_EQ(permissionsOf(wanted) & 077, 0u);
        } else {
            EXPECT_NE(folder.error.find(row.because), std::string::npos) << folder.error;
            EXPECT_TRUE(folder.levels.empty());
            EXPECT_TRUE(folder.identity.empty());
        }
    }
}

TEST(StorageFolder, AMissingFolderIsMadeOwnerOnly) {
    QTemporaryDir dir;
    const fs::path wanted = tempBase(dir) / "store";
    const StorageFolder folder = openStorageFolder(wanted, true);
    ASSERT_FALSE(folder.path.empty()) << folder.error;
    EXPECT_EQ(permissionsOf(wanted), 0700u);
}

TEST(StorageFolder, ARelativePathOrARootIsRefused) {
    // The first two depend on the current folder, and the root names no folder below a parent.
    // Being allowed to make the folder changes nothing.
    for (const char* path : {"store", "a/store", "/"}) {
        SCOPED_TRACE(path);
        const StorageFolder folder = openStorageFolder(path, true);
        EXPECT_TRUE(folder.path.empty());
        EXPECT_FALSE(folder.error.empty());
    }
}

TEST(StorageFolder, TheIdentityIsTheFolderNotItsPath) {
    QTemporaryDir dir;
    const fs::path wanted = tempBase(dir) / "store";
    // The mode comes from the umask: 022 leaves 0755, which is accepted, while 002 would leave
    // 0775, whose group write bit makes the open refuse the folder.
    fs::create_directory(wanted);
    const std::string first = openStorageFolder(wanted, false).identity;
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(openStorageFolder(wanted, false).identity, first);
    // Kept while a new folder is made, so that the file number cannot come again.
    fs::rename(wanted, tempBase(dir) / "before");
    fs::create_directory(wanted);
    const std::string second = openStorageFolder(wanted, false).identity;
    EXPECT_FALSE(second.empty());
    EXPECT_NE(second, first);
}

TEST(StorageFolder, TheHeldFolderIsRemovedThroughItsParent) {
    QTemporaryDir dir;
    const fs::path wanted = tempBase(dir) / "store";
    StorageFolder folder = openStorageFolder(wanted, true);
    ASSERT_FALSE(folder.path.empty()) << folder.error;
    EXPECT_EQ(removeHeldFolder(folder), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(wanted)));
    EXPECT_TRUE(folder.levels.empty());
    // The first removal let go of the levels, so a second call has nothing to act on and says so.
    EXPECT_EQ(removeHeldFolder(folder), "no folder is held");
}

TEST(StorageFolder, AFolderPutInTheHeldOnesPlaceIsNotRemoved) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& folder)> swap;
        const char* because;
    };
    const std::vector<Row> rows = {
        {"another folder",
         [](const fs::path& folder) {
             // The held folder lives on under its new name while an empty one takes its path: a
             // removal by path alone would succeed on the wrong folder.
             fs::rename(folder, folder.parent_path() / "moved");
             fs::create_directory(folder);
         },
         "is no longer the folder that was held"},
        {"a link to it",
         [](const fs::path& folder) {
             // The link leads back to the held folder, so a check that followed it would find the
             // right identity.
             fs::rename(folder, folder.parent_path() / "moved");
             fs::create_directory_symlink(folder.parent_path() / "moved", folder);
         },
         "is no longer the folder that was held"},
        {"nothing", [](const fs::path& folder) { fs::remove(folder); }, "cannot be read"},
        {"a folder with something in it",
         [](const fs::path& folder) { std::ofstream(folder / "left") << "x"; },
         "cannot be removed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        const fs::path wanted = tempBase(dir) / "store";
        StorageFolder folder = openStorageFolder(wanted, true);
        ASSERT_FALSE(folder.path.empty()) << folder.error;
        row.swap(wanted);
        const std::string error = removeHeldFolder(folder);
        EXPECT_NE(error.find(row.because), std::string::npos) << error;
        // The levels are let go after a failed removal too, so another attempt has to open the
        // folder again.
        EXPECT_TRUE(folder.levels.empty());
        // In this row the swap itself emptied the path; in the others whatever lies there must
        // survive. The std::string makes this a comparison of texts, not of pointers.
        if (std::string(row.what) != "nothing") {
            EXPECT_TRUE(fs::exists(fs::symlink_status(wanted)));
        }
    }
}

}  // namespace
}  // namespace platform
