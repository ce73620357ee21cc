// The earlier per-user folder is one the user can change: it is read once, as data, and
// nothing in it (or where its links and paths lead) is deleted, entered or changed.
#include "utils/earlier_folder_import.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace earlier_folder_import {
namespace {

namespace fs = std::filesystem;

// What a folder holds, links as links: a path's content, "<folder>" or "-> target".
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(root, error))) return entries;
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string relative = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            entries[relative] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            entries[relative] = "<folder>";
        } else {
            std::ifstream file(it->path(), std::ios::binary);
            std::ostringstream text;
            text << file.rdbuf();
            entries[relative] = text.str();
        }
    }
    return entries;
}

nlohmann::json storeOf(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return nlohmann::json::object();
    return nlohmann::json::parse(in, nullptr, false);
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Public: the table's steps reach the fixture through a reference to it.
class EarlierFolderImport : public ::testing::Test {
public:
    fs::path root() const { return fs::path(dir.path().toStdString()); }
    fs::path earlier() const { return root() / "roaming/com.example/zelto_network"; }
    fs::path own() const { return root() / "machine/com.example/zelto_network"; }
    fs::path outside() const { return root() / "outside"; }
    fs::path ownRepository() const { return own() / "zeltoL2/.zeltoedge"; }

    // What an earlier version left: its store (with a migration's leftovers to delete and
    // values the store never holds) and the storage node's repository with two links in it.
    void layEarlierFolder(const fs::path& folder) const {
        write(folder / "shared_preferences.json",
              R"({"langCode":"zh","bindKey":"c2VhbGVk","hasT4Bind":true,)"
              R"("restart_windows_count":2,"copyFileStatus":"ok","oldPath":")" +
                  outside().string() +
                  R"(","cancelPath":"/c","failurePath":"/f","madeStorageFolders":"1-2",)"
                  R"("nested":{"a":1},"ratio":1.5})");
        write(folder / "zeltoL2/.zeltoedge/config.toml", "[Storage]\nStorageGB = 120\n");
        write(folder / "zeltoL2/.zeltoedge/blocks/b1", "block");
        write(outside() / "precious.bin", "precious");
        fs::create_directory_symlink(outside(), folder / "zeltoL2/.zeltoedge/linked");
        fs::create_symlink(outside() / "precious.bin", folder / "zeltoL2/.zeltoedge/file-link");
    }

    QString run() const {
        return earlier_folder_import::run(QString::fromStdString(earlier().string()),
                                          QString::fromStdString(own().string()));
    }

    QTemporaryDir dir;
};

TEST_F(EarlierFolderImport, ReadsTheEarlierFolderOnceAsData) {
    const nlohmann::json ownStore = {{"deviceId", "D1"}, {"langCode", "en"}};
    const nlohmann::json imported = {{"deviceId", "D1"},
                                     {"langCode", "en"},
                                     {"bindKey", "c2VhbGVk"},
                                     {"hasT4Bind", true},
                                     {"restart_windows_count", 2}};
    const std::set<std::string> copiedRepository = {"config.toml", "blocks", "blocks/b1"};
    struct Row {
        const char* what;
        std::function<void(EarlierFolderImport&)> before;  // after the own folder's store
        const char* note;                                  // part of the outcome; "" none
        nlohmann::json store;                              // the own store afterwards
        std::set<std::string> repository;                  // the own repository afterwards
    };
    const std::vector<Row> rows = {
        {"the preferences and the repository are carried, links left out",
         [](EarlierFolderImport& t) { t.layEarlierFolder(t.earlier()); },
         "3 preference(s), repository copied (2 link(s) left out)", imported, copiedRepository},
        {"a second start imports nothing again",
         [](EarlierFolderImport& t) {
             t.layEarlierFolder(t.earlier());
             t.run();
             write(t.earlier() / "shared_preferences.json", R"({"userAddress":"later"})");
             fs::remove(t.ownRepository() / "blocks/b1");
         },
         "",
         imported,
         {"config.toml", "blocks"}},
        {"no earlier folder imports nothing", [](EarlierFolderImport&) {}, ": none", ownStore, {}},
        {"a damaged preference file imports nothing",
         [](EarlierFolderImport& t) {
             t.layEarlierFolder(t.earlier());
             write(t.earlier() / "shared_preferences.json", "{\"langCode\":");
         },
         "nothing imported: ",
         ownStore,
         {}},
        {"an earlier folder that is a link imports nothing",
         [](EarlierFolderImport& t) {
             t.layEarlierFolder(t.root() / "elsewhere");
             fs::create_directories(t.earlier().parent_path());
             fs::create_directory_symlink(t.root() / "elsewhere", t.earlier());
         },
         "nothing imported: a link",
         ownStore,
         {}},
        {"a repository the own folder has is kept",
         [](EarlierFolderImport& t) {
             t.layEarlierFolder(t.earlier());
             write(t.ownRepository() / "mine", "own");
         },
         "3 preference(s), repository kept",
         imported,
         {"mine"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(root());
        fs::create_directories(root());
        write(own() / "shared_preferences.json", ownStore.dump());
        row.before(*this);
        const auto earlierBefore = snapshot(earlier());
        const auto outsideBefore = snapshot(outside());

        const QString note = run();

        if (*row.note == '\0') {
            EXPECT_TRUE(note.isEmpty()) << note.toStdString();
        } else {
            EXPECT_TRUE(note.contains(QString::fromUtf8(row.note))) << note.toStdString();
            EXPECT_TRUE(fs::is_regular_file(own() / kRecordName));
        }
        EXPECT_EQ(storeOf(own() / "shared_preferences.json"), row.store);
        std::set<std::string> repository;
        for (const auto& [path, content] : snapshot(ownRepository())) repository.insert(path);
        EXPECT_EQ(repository, row.repository);
        // Nothing of the earlier folder, nor where its links and paths lead, is touched.
        EXPECT_EQ(snapshot(earlier()), earlierBefore);
        EXPECT_EQ(snapshot(outside()), outsideBefore);
        // A start after this one finds the record and does nothing.
        EXPECT_TRUE(run().isEmpty());
    }
}

TEST_F(EarlierFolderImport, TheCopiedRepositoryHoldsTheNodesConfiguration) {
    layEarlierFolder(earlier());
    run();
    std::ifstream config(ownRepository() / "config.toml");
    std::ostringstream text;
    text << config.rdbuf();
    EXPECT_EQ(text.str(), "[Storage]\nStorageGB = 120\n");
}

TEST_F(EarlierFolderImport, WithoutAnEarlierFolderNamedNothingRuns) {
    EXPECT_TRUE(
        earlier_folder_import::run(QString(), QString::fromStdString(own().string())).isEmpty());
    EXPECT_FALSE(fs::exists(own() / kRecordName));
}

}  // namespace
}  // namespace earlier_folder_import
