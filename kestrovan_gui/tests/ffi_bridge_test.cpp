// The bridge to the VM manager's support library, through the stand-in library:
// every function, its errors, and the memory rules (counted by the stand-in).

#include "ffi.h"
#include "platform/native_library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <ostream>

namespace kestrovan::ffi {
namespace {

using json = nlohmann::ordered_json;

const QString kStandIn = QStringLiteral(FAKE_TARNEL_FFI);
const QString kPartialStandIn = QStringLiteral(FAKE_TARNEL_FFI_PARTIAL);

std::filesystem::path folderOf(const QString& file) {
    return std::filesystem::path(file.toStdString()).parent_path();
}

// What the stand-in counted, read through its diagnostic exports.
struct Counts {
    long returned = 0;
    long released = 0;
    long outstanding = 0;
    long doubleReleased = 0;
    long versionReleased = 0;
};

class StandIn {
public:
    explicit StandIn(const QString& path) {
        // The bridge has loaded it already; this only takes another reference.
        m_handle = dlopen(path.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    }
    ~StandIn() {
        if (m_handle) dlclose(m_handle);
    }
    bool loaded() const { return m_handle != nullptr; }

    Counts counts() const {
        return Counts{call("fake_tarnel_returned_count"), call("fake_tarnel_release_count"),
                      call("fake_tarnel_outstanding_count"),
                      call("fake_tarnel_double_release_count"),
                      call("fake_tarnel_version_release_count")};
    }
    QStringList calls() const {
        auto function = reinterpret_cast<const char* (*)()>(dlsym(m_handle, "fake_tarnel_calls"));
        return QString::fromUtf8(function()).split(u'\n', Qt::SkipEmptyParts);
    }
    void reset() const { reinterpret_cast<void (*)()>(dlsym(m_handle, "fake_tarnel_reset"))(); }

private:
    long call(const char* name) const {
        return reinterpret_cast<long (*)()>(dlsym(m_handle, name))();
    }
    void* m_handle = nullptr;
};

class FfiBridge : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        configPath = dir.filePath(QStringLiteral("fake_tarnel_ffi.json"));
        qputenv("FAKE_TARNEL_FFI_CONFIG", configPath.toUtf8());
        writeConfig(json::object());
        // Load the stand-in and start its counts from zero.
        ASSERT_TRUE(bridge.uid().has_value());
        standIn = std::make_unique<StandIn>(bridge.libraryPath());
        ASSERT_TRUE(standIn->loaded());
        standIn->reset();
    }

    void writeConfig(json config) {
        if (!config.contains("settings_file")) {
            config["settings_file"] = dir.filePath(QStringLiteral("client.json")).toStdString();
        }
        QFile file(configPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(config.dump()));
    }

    // Every string the library handed out went back exactly once.
    void expectAllReleased(long expectedStrings) {
        Counts counts = standIn->counts();
        EXPECT_EQ(counts.returned, expectedStrings);
        EXPECT_EQ(counts.released, expectedStrings);
        EXPECT_EQ(counts.outstanding, 0);
        EXPECT_EQ(counts.doubleReleased, 0);
        EXPECT_EQ(counts.versionReleased, 0);
    }

    QTemporaryDir dir;
    QString configPath;
    TarnelFfi bridge{{folderOf(kStandIn)}, QStringLiteral("libtarnel_ffi.so")};
    std::unique_ptr<StandIn> standIn;
};

// --- the string functions -------------------------------------------------------

struct StringCase {
    const char* name;
    const char* member;  // the configuration member that makes the library answer null
    const char* value;   // what the library answers
    std::function<Result<QString>(TarnelFfi&)> call;
    const char* expected;
};

Result<QString> addressTarget(TarnelFfi& ffi) {
    Result<ServerAddress> address = ffi.getServerAddress();
    if (!address) return address.error();
    return address->target();
}

const StringCase kStringCases[] = {
    {"ServerAddress", "server_address", "unix:/run/kestrovan/socket", addressTarget,
     "unix:/run/kestrovan/socket"},
    {"SettingsFile", "settings_file", "/etc/kestrovan/client.json",
     [](TarnelFfi& f) { return f.settingsFile(); }, "/etc/kestrovan/client.json"},
    {"Petname", "petnames", "brisk-heron", [](TarnelFfi& f) { return f.generatePetname({}); },
     "brisk-heron"},
    {"HumanReadableMemory", "human_readable_memory", "1.5GiB",
     [](TarnelFfi& f) { return f.humanReadableMemory(1610612736); }, "1.5GiB"},
    {"DefaultMountTarget", "mount_root", "/home/ubuntu",
     [](TarnelFfi& f) { return f.defaultMountTarget(QStringLiteral("/home/me/projects/")); },
     "/home/ubuntu/projects"},
    {"GetSetting", "get_results", "primary",
     [](TarnelFfi& f) { return f.getSetting(QStringLiteral("client.primary-name")); }, "primary"},
};

json answering(const StringCase& row, const json& value) {
    const std::string member = row.member;
    json config;
    if (member == "petnames")
        config[member] = json::array({value});
    else if (member == "human_readable_memory")
        config[member] = {{"1610612736", value}};
    else if (member == "get_results") {
        config["settings"] = {{"client.primary-name", "primary"}};
        if (value.is_null())
            config[member] = {{"client.primary-name", {{"code", 0}, {"text", nullptr}}}};
    } else
        config[member] = value;
    return config;
}

void PrintTo(const StringCase& row, std::ostream* out) { *out << row.name; }

class StringFunctions : public FfiBridge, public ::testing::WithParamInterface<StringCase> {};

TEST_P(StringFunctions, CopiesTheTextAndReleasesItOnce) {
    const StringCase& row = GetParam();
    writeConfig(answering(row, row.value));
    Result<QString> first = row.call(bridge);
    ASSERT_TRUE(first.has_value()) << first.error().text().toStdString();
    EXPECT_EQ(*first, QString::fromUtf8(row.expected));
    Result<QString> second = row.call(bridge);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, *first);
    expectAllReleased(2);
}

TEST_P(StringFunctions, NullStringIsAnError) {
    const StringCase& row = GetParam();
    writeConfig(answering(row, nullptr));
    Result<QString> result = row.call(bridge);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Error::Kind::NoData);
    EXPECT_EQ(result.error().text(), QStringLiteral("Couldn't retrieve data through FFI"));
    expectAllReleased(0);
}

INSTANTIATE_TEST_SUITE_P(Table, StringFunctions, ::testing::ValuesIn(kStringCases),
                         [](const ::testing::TestParamInfo<StringCase>& info) {
                             return std::string(info.param.name);
                         });

// --- version, ids, sizes, certificate -------------------------------------------

TEST_F(FfiBridge, VersionIsDecodedEachTimeAndNeverReleased) {
    writeConfig({{"version", "1.15.0+win"}});
    EXPECT_EQ(*bridge.kestrovanVersion(), QStringLiteral("1.15.0+win"));
    EXPECT_EQ(*bridge.kestrovanVersion(), QStringLiteral("1.15.0+win"));
    EXPECT_EQ(standIn->calls(), QStringList({QStringLiteral("kestrovan_version"),
                                             QStringLiteral("kestrovan_version")}));
    expectAllReleased(0);

    writeConfig({{"version", nullptr}});
    EXPECT_EQ(bridge.kestrovanVersion().error().kind, Error::Kind::NoData);
}

TEST_F(FfiBridge, IdsComeFromTheLibrary) {
    writeConfig({{"uid", 1001}, {"gid", 1002}, {"default_id", 1000}});
    EXPECT_EQ(*bridge.uid(), 1001);
    EXPECT_EQ(*bridge.gid(), 1002);
    EXPECT_EQ(*bridge.defaultId(), 1000);
}

TEST_F(FfiBridge, MemoryInBytesGivesNothingOnlyForMinusOne) {
    writeConfig({{"memory_in_bytes", {{"odd", -7}}}});
    struct Row {
        const char* text;
        std::optional<qint64> bytes;
    } rows[] = {{"2048B", 2048},
                {"1GiB", 1073741824},
                {"512MiB", 536870912},
                {"lots", std::nullopt},
                {"odd", -7}};
    for (const Row& row : rows) {
        Result<std::optional<qint64>> bytes = bridge.memoryInBytes(QString::fromUtf8(row.text));
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, row.bytes) << row.text;
    }
    EXPECT_EQ(standIn->calls().first(), QStringLiteral("memory_in_bytes 2048B"));
    expectAllReleased(0);
}

TEST_F(FfiBridge, ArgumentsReachTheLibraryAsUtf8) {
    Result<QString> target = bridge.defaultMountTarget(QStringLiteral("/home/me/照片"));
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(*target, QStringLiteral("/home/ubuntu/照片"));
    EXPECT_EQ(standIn->calls(), QStringList(QStringLiteral("default_mount_target /home/me/照片")));
}

TEST_F(FfiBridge, CertificatePairAsUtf8Bytes) {
    writeConfig({{"cert", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"},
                 {"key", "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n"}});
    Result<KeyCertificatePair> pair = bridge.getCertPair();
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->certificate,
              QByteArray("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"));
    EXPECT_EQ(pair->key,
              QByteArray("-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n"));
    expectAllReleased(2);
}

TEST_F(FfiBridge, CertificatePairWithANullMemberIsAnErrorAndTheOtherIsStillReleased) {
    for (const char* missing : {"cert", "key"}) {
        standIn->reset();
        writeConfig({{missing, nullptr}});
        Result<KeyCertificatePair> pair = bridge.getCertPair();
        ASSERT_FALSE(pair.has_value());
        EXPECT_EQ(pair.error().text(), QStringLiteral("Couldn't retrieve data through FFI"));
        expectAllReleased(1);
    }
}

// --- address parsing ------------------------------------------------------------

struct AddressCase {
    const char* text;
    std::optional<ServerAddress> address;
};

void PrintTo(const AddressCase& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class AddressParsing : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressParsing, UnixSocketOrHostAndPort) {
    Result<ServerAddress> parsed = parseServerAddress(QString::fromUtf8(GetParam().text));
    if (!GetParam().address) {
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().text(), QStringLiteral("Couldn't retrieve data through FFI"));
        return;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, *GetParam().address);
}

ServerAddress unixAt(const char* path) {
    return ServerAddress{QStringLiteral("unix"), QString::fromUtf8(path), {}, 0};
}
ServerAddress hostPort(const char* host, quint16 port) {
    return ServerAddress{{}, {}, QString::fromUtf8(host), port};
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressParsing,
    ::testing::Values(AddressCase{"unix:/run/kestrovan/kestrovan_socket",
                                  unixAt("/run/kestrovan/kestrovan_socket")},
                      AddressCase{"unix:C:/ProgramData/Kestrovan/data/kestrovan_socket",
                                  unixAt("C:/ProgramData/Kestrovan/data/kestrovan_socket")},
                      AddressCase{"at unix:/a b\nnext line", unixAt("/a b")},
                      AddressCase{"localhost:50051", hostPort("localhost", 50051)},
                      AddressCase{"10.0.0.2:8", hostPort("10.0.0.2", 8)},
                      AddressCase{"[::1]:50051", hostPort("[::1]", 50051)},
                      AddressCase{"localhost", std::nullopt},
                      AddressCase{"localhost:port", std::nullopt},
                      AddressCase{"localhost:50051\n", std::nullopt},
                      AddressCase{"localhost:99999", std::nullopt},
                      AddressCase{":50051", std::nullopt}, AddressCase{"unix:", std::nullopt},
                      AddressCase{"", std::nullopt}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::to_string(info.index); });

TEST(ServerAddressTarget, GrpcTargets) {
    EXPECT_EQ(unixAt("/run/k.sock").target(), QStringLiteral("unix:/run/k.sock"));
    EXPECT_EQ(hostPort("localhost", 50051).target(), QStringLiteral("localhost:50051"));
    EXPECT_EQ(hostPort("::1", 50051).target(), QStringLiteral("[::1]:50051"));
}

// --- client settings --------------------------------------------------------------

TEST_F(FfiBridge, SettingsAreStoredAndReadBack) {
    writeConfig(
        {{"settings", {{"client.primary-name", "primary"}, {"client.gui.autostart", "false"}}}});
    ASSERT_TRUE(bridge.setSetting(QStringLiteral("client.primary-name"), QStringLiteral("main-vm"))
                    .has_value());
    EXPECT_EQ(*bridge.getSetting(QStringLiteral("client.primary-name")), QStringLiteral("main-vm"));
    EXPECT_EQ(*bridge.getSetting(QStringLiteral("client.gui.autostart")), QStringLiteral("false"));
    expectAllReleased(2);
}

struct SettingErrorCase {
    const char* name;
    bool set;                 // set_setting, else get_setting
    int code;                 // forced result code; 1 comes from an unknown key
    const char* libraryText;  // the error text the library leaves in the out cell
    Error::Kind kind;
    const char* text;
    long stringsReturned;
};

const SettingErrorCase kSettingErrors[] = {
    {"GetKeyNotFound", false, 1, nullptr, Error::Kind::InvalidArgument,
     "Invalid argument (key): client settings key not found: \"client.nope\"", 0},
    {"GetInvalidValue", false, 2, nullptr, Error::Kind::Unimplemented, "Unimplemented operation",
     0},
    {"GetUnexpected", false, 3, "disk on fire", Error::Kind::Unexpected,
     "failed retrieving client setting 'client.nope': disk on fire", 1},
    {"GetUnknownCode", false, 7, nullptr, Error::Kind::Unexpected,
     "get_setting answered the unknown result code 7", 0},
    {"SetKeyNotFound", true, 1, nullptr, Error::Kind::InvalidArgument,
     "Invalid argument (key): client settings key not found: \"client.nope\"", 0},
    {"SetInvalidValue", true, 2, "not a name", Error::Kind::InvalidArgument,
     "Invalid argument (value): not a name: \"Bad Value\"", 1},
    {"SetUnexpected", true, 3, "read-only file", Error::Kind::Unexpected,
     "failed storing client setting 'client.nope'='Bad Value': read-only file", 1},
    {"SetUnknownCode", true, -1, nullptr, Error::Kind::Unexpected,
     "set_setting answered the unknown result code -1", 0},
};

void PrintTo(const SettingErrorCase& row, std::ostream* out) { *out << row.name; }

class SettingErrors : public FfiBridge, public ::testing::WithParamInterface<SettingErrorCase> {};

TEST_P(SettingErrors, ResultCodesBecomeErrorsWithTheirTexts) {
    const SettingErrorCase& row = GetParam();
    json config = {{"settings", json::object()}};
    if (row.code != 1) {
        json answer = {{"code", row.code}};
        if (row.libraryText) answer["text"] = row.libraryText;
        config[row.set ? "set_results" : "get_results"] = {{"client.nope", answer}};
    }
    writeConfig(config);
    // On code 1 the stand-in leaves a pointer in the cell that must not be read.
    Error error =
        row.set
            ? bridge.setSetting(QStringLiteral("client.nope"), QStringLiteral("Bad Value")).error()
            : bridge.getSetting(QStringLiteral("client.nope")).error();
    EXPECT_EQ(error.kind, row.kind);
    EXPECT_EQ(error.text(), QString::fromUtf8(row.text));
    expectAllReleased(row.stringsReturned);
}

INSTANTIATE_TEST_SUITE_P(Table, SettingErrors, ::testing::ValuesIn(kSettingErrors),
                         [](const ::testing::TestParamInfo<SettingErrorCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FfiBridge, InvalidValueKeepsTheLibrarysText) {
    writeConfig({{"settings", {{"client.gui.hotkey", ""}}},
                 {"valid_values", {{"client.gui.hotkey", {"", "alt+97"}}}}});
    Result<void> result =
        bridge.setSetting(QStringLiteral("client.gui.hotkey"), QStringLiteral("bogus"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().argument, QStringLiteral("value"));
    EXPECT_EQ(result.error().invalidValue, QStringLiteral("bogus"));
    EXPECT_EQ(result.error().message, QStringLiteral("Invalid value for client.gui.hotkey: bogus"));
    expectAllReleased(1);
}

// --- instance names -----------------------------------------------------------------

TEST_F(FfiBridge, PetnameSkipsTakenNamesAndReleasesEach) {
    writeConfig({{"petnames", {"able-ant", "bold-bee", "calm-cod"}}});
    Result<QString> name =
        bridge.generatePetname({QStringLiteral("able-ant"), QStringLiteral("bold-bee")});
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, QStringLiteral("calm-cod"));
    EXPECT_EQ(standIn->calls().size(), 3);
    expectAllReleased(3);
}

TEST_F(FfiBridge, PetnameGivesUpWhenEveryNameIsTaken) {
    writeConfig({{"petnames", {"only-one"}}});
    Result<QString> name = bridge.generatePetname({QStringLiteral("only-one")});
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error().kind, Error::Kind::NoFreeName);
    EXPECT_EQ(standIn->calls().size(), TarnelFfi::kPetnameAttempts);
    expectAllReleased(TarnelFfi::kPetnameAttempts);
}

TEST_F(FfiBridge, PetnameNullAfterTakenNamesIsAnError) {
    writeConfig({{"petnames", {"able-ant", nullptr}}});
    Result<QString> name = bridge.generatePetname({QStringLiteral("able-ant")});
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error().kind, Error::Kind::NoData);
    expectAllReleased(1);
}

// --- finding and binding the library ----------------------------------------------------

TEST(FfiLoading, NothingIsLoadedBeforeTheFirstUse) {
    TarnelFfi bridge({folderOf(kStandIn)}, QStringLiteral("libtarnel_ffi.so"));
    EXPECT_TRUE(bridge.libraryPath().isEmpty());
    ASSERT_TRUE(bridge.gid().has_value());
    EXPECT_EQ(bridge.libraryPath(), kStandIn);
}

TEST(FfiLoading, MissingLibraryIsAClearErrorAndIsTriedAgainLater) {
    QTemporaryDir install;
    TarnelFfi bridge({std::filesystem::path(install.path().toStdString())},
                     QStringLiteral("libtarnel_ffi.so"));
    Result<QString> version = bridge.kestrovanVersion();
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error().kind, Error::Kind::LibraryUnavailable);
    EXPECT_EQ(version.error().text(),
              QStringLiteral("Couldn't load the VM manager's support library: "
                             "libtarnel_ffi.so was not found in ") +
                  install.path());
    EXPECT_EQ(bridge.uid().error().kind, Error::Kind::LibraryUnavailable);

    // Installed while the GUI runs: the next use finds it.
    ASSERT_TRUE(QFile::copy(kStandIn, install.filePath(QStringLiteral("libtarnel_ffi.so"))));
    EXPECT_TRUE(bridge.uid().has_value());
    EXPECT_EQ(bridge.libraryPath(), install.filePath(QStringLiteral("libtarnel_ffi.so")));
}

TEST(FfiLoading, MissingExportFailsOnlyItsOwnFunction) {
    TarnelFfi bridge({folderOf(kPartialStandIn)}, QStringLiteral("libtarnel_ffi.so"));
    Result<int> id = bridge.defaultId();
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().kind, Error::Kind::LibraryUnavailable);
    EXPECT_THAT(id.error().text().toStdString(),
                ::testing::HasSubstr("has no function default_id"));
    EXPECT_TRUE(bridge.uid().has_value());
}

TEST(FfiLoading, FoldersAreSearchedInOrder) {
    QTemporaryDir empty;
    TarnelFfi bridge({std::filesystem::path(empty.path().toStdString()), folderOf(kPartialStandIn),
                      folderOf(kStandIn)},
                     QStringLiteral("libtarnel_ffi.so"));
    ASSERT_TRUE(bridge.uid().has_value());
    EXPECT_EQ(bridge.libraryPath(), kPartialStandIn);
}

TEST(FfiLoading, TheInstallersRegisteredFolderCountsOnlyAsAFullPath) {
    struct Row {
        const char* registered;
        const char* folder;  // "" for none
    };
    const Row rows[] = {
        {R"(D:\Apps\Kestrovan)", R"(D:\Apps\Kestrovan)"},
        {R"(D:\Apps\Kestrovan\)", R"(D:\Apps\Kestrovan)"},
        {R"( "D:\Apps\Kestrovan" )", R"(D:\Apps\Kestrovan)"},
        {"e:/kestrovan", "e:/kestrovan"},
        {R"(C:\)", R"(C:\)"},
        {R"(\\server\tools\Kestrovan)", R"(\\server\tools\Kestrovan)"},
        {"Kestrovan", ""},
        {R"(bin\Kestrovan)", ""},
        {"C:Kestrovan", ""},
        {R"(\Kestrovan)", ""},
        {R"(\\?\C:\Kestrovan)", ""},
        {R"(\\.\pipe\x)", ""},
        {"", ""},
        {"\"\"", ""},
    };
    for (const Row& row : rows) {
        const std::filesystem::path folder =
            kestrovan::platform::installFolderFromRegistry(row.registered);
        const std::u8string text = folder.u8string();
        EXPECT_EQ(std::string(text.begin(), text.end()), row.folder) << row.registered;
    }
}

TEST(FfiLoading, TheGuisBridgeLooksInTheInstallFolderUnderProgramFiles) {
    QTemporaryDir programFiles;
    ASSERT_TRUE(QDir(programFiles.path()).mkpath(QStringLiteral("Kestrovan")));
    const QString installed = programFiles.filePath(QStringLiteral("Kestrovan/libtarnel_ffi.so"));
    ASSERT_TRUE(QFile::copy(kStandIn, installed));
    qputenv("ProgramFiles", programFiles.path().toUtf8());

    ASSERT_TRUE(tarnelFfi().uid().has_value());
    EXPECT_EQ(tarnelFfi().libraryPath(), installed);
}

}  // namespace
}  // namespace kestrovan::ffi
