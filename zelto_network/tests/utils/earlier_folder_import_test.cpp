// The earlier per-user folder is one the user can change: it is read once, as data, and
// nothing in it (or where its links and paths lead) is deleted, entered or changed.
#include "utils/earlier_folder_import.h"

#include "platform/storage_folder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <toml++/toml.h>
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

// The node's token for node "n1": Base64 of {"node_id":"n1","area_id":"a1"}.
constexpr auto kToken = "eyJub2RlX2lkIjoibjEiLCJhcmVhX2lkIjoiYTEifQ==";

// What an earlier node's configuration may hold: its token and quota are carried, the
// addresses and a storage folder the client never made are not.
const std::string kEarlierConfig = std::string("[Basic]\nToken = \"") + kToken +
                                   "\"\n[Network]\nLocatorURL = \"https://elsewhere\"\n"
                                   "[Storage]\nStorageGB = 120\nPath = \"/etc\"\n";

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
    // Of its preferences only the user's own choices in their forms are carried (four here:
    // the own store has a language already); the binding, paths, addresses, caches and
    // values out of form are not.
    void layEarlierFolder(const fs::path& folder) const {
        write(folder / "shared_preferences.json",
              R"({"langCode":"zh","countryCode":"CN","check_vpm":true,)"
              R"("tooltip_closed_date":"2026-01-02","bandwidth":"100",)"
              R"("last_update_popup_date":"not a moment","bindKey":"c2VhbGVk","hasT4Bind":true,)"
              R"("userCode":"c2VhbGVk","userAddress":"0xabc","local_ip":"1.2.3.4","md5":"e1",)"
              R"("md5Hash":"e2","newStorePath":"/n","lastCleanDate":"2026-01-01",)"
              R"("restart_windows_count":2,"copyFileStatus":"ok","oldPath":")" +
                  outside().string() +
                  R"(","cancelPath":"/c","failurePath":"/f","madeStorageFolders":"1-2",)"
                  R"("nested":{"a":1},"ratio":1.5})");
        write(folder / "zeltoL2/.zeltoedge/config.toml", kEarlierConfig);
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
                                     {"countryCode", "CN"},
                                     {"check_vpm", true},
                                     {"tooltip_closed_date", "2026-01-02"},
                                     {"bandwidth", "100"}};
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
         "4 preference(s), binding not carried: bind again, repository copied (2 link(s) left "
         "out), configuration carried: Basic.Token, Storage.StorageGB",
         imported, copiedRepository},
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
         "nothing imported: ",
         ownStore,
         {}},
        {"a repository the own folder has is kept",
         [](EarlierFolderImport& t) {
             t.layEarlierFolder(t.earlier());
             write(t.ownRepository() / "mine", "own");
         },
         "4 preference(s), binding not carried: bind again, repository kept",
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

TEST_F(EarlierFolderImport, TheNodesConfigurationCarriesItsTokenQuotaAndOnlyAFolderTheClientMade) {
    const fs::path made = root() / "picked/zeltoStorage";
    struct Row {
        const char* what;
        std::string config;
        bool recordMade;                             // the own store records `made` as the client's
        std::map<std::string, std::string> carried;  // "Section.Key" → value as text
    };
    const std::vector<Row> rows = {
        {"the token and the quota, not the addresses nor another folder",
         kEarlierConfig,
         false,
         {{"Basic.Token", kToken}, {"Storage.StorageGB", "120"}}},
        {"a token that names no node and a quota below its floor",
         "[Basic]\nToken = \"bm8=\"\n[Storage]\nStorageGB = 1\n",
         false,
         {}},
        {"a quota that is no number", "[Storage]\nStorageGB = \"120\"\n", false, {}},
        {"a storage folder the client recorded making",
         "[Storage]\nPath = \"" + made.string() + "\"\n",
         true,
         {{"Storage.Path", made.string()}}},
        {"a storage folder the client made, not recorded",
         "[Storage]\nPath = \"" + made.string() + "\"\n",
         false,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(root());
        fs::create_directories(made);
        fs::permissions(made, fs::perms::owner_all, fs::perm_options::replace);
        nlohmann::json store = nlohmann::json::object();
        if (row.recordMade)
            store["madeStorageFolders"] =
                "1-2\n" + platform::openStorageFolder(made, false).identity;
        write(own() / "shared_preferences.json", store.dump());
        write(earlier() / "zeltoL2/.zeltoedge/config.toml", row.config);
        const QString note = run();
        std::map<std::string, std::string> carried;
        const toml::table config = toml::parse_file((ownRepository() / "config.toml").string());
        for (const auto& [section, values] : config)
            for (const auto& [key, value] : *values.as_table())
                carried[std::string(section.str()) + "." + std::string(key.str())] =
                    value.is_string() ? value.as_string()->get()
                                      : std::to_string(value.value_or<std::int64_t>(-1));
        EXPECT_EQ(carried, row.carried) << note.toStdString();
        EXPECT_TRUE(note.contains(QStringLiteral("configuration carried: "))) << note.toStdString();
    }
}

TEST_F(EarlierFolderImport, AnEntrySwappedForALinkIsNeverFollowed) {
    // Each level of the earlier folder's path from the root down, and each entry the walk
    // reaches, is opened through the folder above it and refused as a link.
    for (const char* level : {"roaming", "roaming/com.example", "roaming/com.example/zelto_network",
                              "roaming/com.example/zelto_network/zeltoL2"}) {
        SCOPED_TRACE(level);
        fs::remove_all(root());
        fs::create_directories(root());
        layEarlierFolder(root() / "real" / "com.example/zelto_network");
        // The real tree lies elsewhere; the path's level is a link to it.
        const fs::path at = root() / level;
        fs::create_directories(at.parent_path());
        const fs::path real = root() / "real" / fs::path(level).lexically_relative("roaming");
        fs::create_directories(real);
        if (fs::path(level) == "roaming")
            fs::create_directory_symlink(root() / "real", at);
        else {
            // The levels above are plain: lay them out and put the link at this one.
            fs::create_directories(root() / "roaming/com.example/zelto_network");
            fs::remove_all(at);
            fs::create_directory_symlink(real, at);
        }
        write(own() / "shared_preferences.json", "{}");
        const QString note = run();
        EXPECT_FALSE(fs::exists(ownRepository() / "blocks/b1")) << note.toStdString();
        EXPECT_FALSE(fs::exists(ownRepository() / "linked")) << note.toStdString();
    }
}

TEST_F(EarlierFolderImport, WithoutAnEarlierFolderNamedNothingRuns) {
    EXPECT_TRUE(
        earlier_folder_import::run(QString(), QString::fromStdString(own().string())).isEmpty());
    EXPECT_FALSE(fs::exists(own() / kRecordName));
}

}  // namespace
}  // namespace earlier_folder_import
