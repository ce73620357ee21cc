/*
 * Tests the checks between a downloaded program and its start: a signature is judged against the
 * expected publishers, those publishers are read from the loaded configuration, and the owner and
 * access entries of a folder decide who may change it. The first tables work on plain values. The
 * later fixtures put files below a temporary work folder and await admit, hold and secureFolder
 * through runTask, and the last table goes through the callers themselves. TomlConfig is shared by
 * the whole process, so the tests that load it also unload it.
 */
#include "platform/downloaded_programs.h"

#include "command/bat_sh_runner.h"
#include "config/toml_config.h"
#include "platform/folder_rights.h"
#include "platform/signature_policy.h"
#include "plugins/agent_isolate.h"
#include "support/fake_windows.h"
#include "support/node_folders.h"
#include "support/run_task.h"
#include "support/task_probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using testing_support::runTask;
using testing_support::waitUntil;
using Kind = DownloadedPrograms::Kind;
using platform::SignatureStatus;

namespace {

// --- the decision on a signature ---

struct SignatureRow {
    // Becomes the suffix of the generated test's name, so it must be unique within its table and
    // made of letters, digits or underscores, as GoogleTest demands.
    const char* name;
    SignatureStatus status;
    // Empty stands for a valid signature that names nobody.
    std::string signer;
    std::vector<std::string> expected;
    bool admitted;
    // Compared whole, so a change in the wording of judgeSignature has to be repeated in the
    // table. Admitted rows expect it empty.
    std::string error;
    std::vector<std::string> notes;
};

class JudgeSignatureTest : public ::testing::TestWithParam<SignatureRow> {};

// Every row hands over the same failure text. The Refused row must get it back word for word as
// its error, while the other statuses must not let it through: their error is either empty or
// built from the signer and the expected names.
TEST_P(JudgeSignatureTest, AdmitsOnlyAVerifiedSignatureByAnExpectedPublisher) {
    const SignatureRow& row = GetParam();
    const platform::ProgramAdmission admission =
        platform::judgeSignature(row.status, "the program is not signed", row.signer, row.expected);
    EXPECT_EQ(admission.admitted, row.admitted);
    EXPECT_EQ(admission.error, row.error);
    EXPECT_EQ(admission.notes, row.notes);
}

const std::vector<std::string> kMicrosoft{"Microsoft Corporation"};
// The note for an empty list of publishers. The signer's name is part of the text, so this
// constant fits a row signed by "Zelto Ltd" and no other.
const std::string kOpen =
    "no publisher is expected for this program: its valid signature by \"Zelto Ltd\" is admitted";
// An unknown revocation status is tolerated with this note, but the publisher still has to match:
// the same status with "Evil Corp" expects a refusal and no note.
const std::string kOffline =
    "the revocation status of the signing certificate is unknown offline: the valid signature "
    "by \"Microsoft Corporation\" is admitted";

// One match among several expected names is enough, and names are compared letter for letter:
// "microsoft corporation" is refused where "Microsoft Corporation" is expected. A signer without a
// name is worded as "an unnamed signer" in the refusal instead of an empty pair of quotes.
INSTANTIATE_TEST_SUITE_P(
    Rows, JudgeSignatureTest,
    ::testing::Values(
        SignatureRow{"ExpectedPublisher",
                     SignatureStatus::verified,
                     "Microsoft Corporation",
                     kMicrosoft,
                     true,
                     "",
                     {}},
        SignatureRow{"OneOfSeveral",
                     SignatureStatus::verified,
                     "Zelto Ltd",
                     {"Zelto Network Ltd", "Zelto Ltd"},
                     true,
                     "",
                     {}},
        SignatureRow{"OtherPublisher",
                     SignatureStatus::verified,
                     "Evil Corp",
                     kMicrosoft,
                     false,
                     "the program is signed by \"Evil Corp\", which is not an expected publisher "
                     "(\"Microsoft Corporation\")",
                     {}},
        SignatureRow{"NameDiffersInCase",
                     SignatureStatus::verified,
                     "microsoft corporation",
                     kMicrosoft,
                     false,
                     "the program is signed by \"microsoft corporation\", which is not an "
                     "expected publisher (\"Microsoft Corporation\")",
                     {}},
        SignatureRow{"UnnamedSigner",
                     SignatureStatus::verified,
                     "",
                     kMicrosoft,
                     false,
                     "the program is signed by an unnamed signer, which is not an expected "
                     "publisher (\"Microsoft Corporation\")",
                     {}},
        SignatureRow{
            "NoPublisherSet", SignatureStatus::verified, "Zelto Ltd", {}, true, "", {kOpen}},
        SignatureRow{"RevocationUnknownOffline",
                     SignatureStatus::revocationUnknown,
                     "Microsoft Corporation",
                     kMicrosoft,
                     true,
                     "",
                     {kOffline}},
        SignatureRow{"RevocationUnknownOtherPublisher",
                     SignatureStatus::revocationUnknown,
                     "Evil Corp",
                     kMicrosoft,
                     false,
                     "the program is signed by \"Evil Corp\", which is not an expected publisher "
                     "(\"Microsoft Corporation\")",
                     {}},
        SignatureRow{
            "Refused", SignatureStatus::refused, "", {}, false, "the program is not signed", {}}),
    [](const ::testing::TestParamInfo<SignatureRow>& info) {
        return std::string(info.param.name);
    });

// --- the expected publishers from the asset configuration ---

struct PublisherRow {
    const char* name;
    // TOML text that replaces the shipped configuration for this row.
    const char* config;
    Kind kind;
    // In the order of the setting, trimmed and without blank names. An empty list means that no
    // particular publisher is asked for.
    QStringList expected;
};

class ExpectedPublishersTest : public ::testing::TestWithParam<PublisherRow> {
protected:
    // Runs after a failed assertion too, so one row's settings do not reach the next test.
    void TearDown() override { TomlConfig::unload(); }
};

TEST_P(ExpectedPublishersTest, ComeFromTheSettingOrTheDefault) {
    const PublisherRow& row = GetParam();
    // loadText answers with an error text, and an empty one means success. The row stops on an
    // error, because the publishers would then not come from the text under test.
    ASSERT_EQ(TomlConfig::loadText(QString::fromUtf8(row.config)), QString());
    EXPECT_EQ(DownloadedPrograms::expectedPublishers(row.kind), row.expected);
}

// The default gives way as soon as the key exists: "[Network]" alone leaves PsExec with "Microsoft
// Corporation", while PsExec = "" yields an empty list. A setting for Agent does not carry over to
// the installer. In a list the blank name is dropped and "Zelto, Inc." stays one name, since a
// comma inside a name does not split it.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExpectedPublishersTest,
    ::testing::Values(
        PublisherRow{"PsExecDefault",
                     "[Network]\n",
                     Kind::psexec,
                     {QStringLiteral("Microsoft Corporation")}},
        PublisherRow{"AgentDefault", "[Network]\n", Kind::agent, {}},
        PublisherRow{
            "InstallerDefault", "[Publishers]\nAgent = \"Zelto Ltd\"\n", Kind::installer, {}},
        PublisherRow{"OneName",
                     "[Publishers]\nController = \" Zelto Ltd \"\n",
                     Kind::controller,
                     {QStringLiteral("Zelto Ltd")}},
        PublisherRow{"EmptyAdmitsAnySigner", "[Publishers]\nPsExec = \"\"\n", Kind::psexec, {}},
        PublisherRow{"List",
                     "[Publishers]\nInstaller = [\"Zelto Ltd\", \"\", \"Zelto, Inc.\"]\n",
                     Kind::installer,
                     {QStringLiteral("Zelto Ltd"), QStringLiteral("Zelto, Inc.")}}),
    [](const ::testing::TestParamInfo<PublisherRow>& info) {
        return std::string(info.param.name);
    });

TEST(ExpectedPublishers, TheShippedConfigurationExpectsMicrosoftOfPsExecOnly) {
    auto loading = TomlConfig::load();
    // load returns a task whose result is an error text, so the assertion needs an empty one
    // before the shipped values can be read.
    ASSERT_EQ(runTask(std::move(loading)), QString());
    EXPECT_EQ(DownloadedPrograms::expectedPublishers(Kind::psexec),
              QStringList{QStringLiteral("Microsoft Corporation")});
    for (const Kind kind : {Kind::installer, Kind::updater, Kind::agent, Kind::controller})
        EXPECT_TRUE(DownloadedPrograms::expectedPublishers(kind).isEmpty());

    // The shipped empty entries admit a program validly signed by anyone at all: only the
    // log tells it.
    std::vector<std::string> installer;
    // judgeSignature takes std::string, so the names are converted one by one. The loop above
    // expects this list to be empty, which leaves `installer` empty and leads to the admission
    // with a note.
    for (const QString& name : DownloadedPrograms::expectedPublishers(Kind::installer))
        installer.push_back(name.toStdString());
    const platform::ProgramAdmission anyone =
        platform::judgeSignature(SignatureStatus::verified, "", "Anyone At All Ltd", installer);
    EXPECT_TRUE(anyone.admitted);
    EXPECT_EQ(anyone.notes,
              std::vector<std::string>{"no publisher is expected for this program: its valid "
                                       "signature by \"Anyone At All Ltd\" is admitted"});
    // This is a plain TEST without the fixture's TearDown, so it has to drop the shared
    // configuration itself.
    TomlConfig::unload();
}

// --- who may change what the client runs ---

using platform::AccessEntry;
using platform::ObjectSecurity;
using platform::Trustee;
namespace rights = platform::access_right;

struct RightsRow {
    const char* name;
    ObjectSecurity security;
    // The whole refusal text, or empty when nobody but administrators can change the object.
    std::string refusal;
};

class FolderRightsTest : public ::testing::TestWithParam<RightsRow> {};

// changeableBy answers with a refusal or an empty text. Its second argument is the subject that
// opens the sentence: "the folder" gives "the folder is not owned by an administrator".
TEST_P(FolderRightsTest, OnlyAdministratorsMayChangeIt) {
    EXPECT_EQ(platform::changeableBy(GetParam().security, "the folder"), GetParam().refusal);
}

// The values are the trustee, whether the entry allows (false denies), the rights, and whether the
// entry is inherit-only.
const AccessEntry kAdminsFull{Trustee::administrators, true, rights::genericAll, false};
const AccessEntry kSystemFull{Trustee::system, true, 0x001F01FF, false};
// Reading and executing change nothing, so this entry must not cause a refusal wherever it appears
// in the table.
const AccessEntry kUserReads{Trustee::other, true, rights::readAndExecute, false};
const std::string kOthersWrite = "the folder may be changed by users other than administrators";

// The security of an object owned by `owner` with `entries` (or no DACL at all).
ObjectSecurity owned(Trustee owner, std::initializer_list<AccessEntry> entries,
                     bool hasDacl = true) {
    ObjectSecurity security;
    security.owner = owner;
    // Kept apart from the entries because a missing list and an empty one are opposites on
    // Windows: without a DACL everyone has full access, with an empty one nobody is granted any.
    security.hasDacl = hasDacl;
    security.entries.assign(entries.begin(), entries.end());
    return security;
}

// The owner is judged apart from the entries: OwnedByTheUser lists administrators alone and is
// still refused, as an owner can rewrite the access list. Adding files, deleting children,
// changing the rights and generic write are each tried alone, so that any one of them has to be
// enough for a refusal. TrustedInstaller counts as an administrator here. A deny entry for others
// is no refusal, even when it names every right.
std::vector<RightsRow> rightsRows() {
    return {
        RightsRow{"ProtectedWorkFolder",
                  owned(Trustee::administrators, {kAdminsFull, kSystemFull, kUserReads}), ""},
        RightsRow{"OwnedByTrustedInstaller", owned(Trustee::trustedInstaller, {kUserReads}), ""},
        RightsRow{"OwnedByTheUser", owned(Trustee::other, {kAdminsFull}),
                  "the folder is not owned by an administrator"},
        RightsRow{"NoDacl", owned(Trustee::system, {}, false),
                  "the folder has no access list: anyone may change it"},
        RightsRow{"UserMayAddFiles",
                  owned(Trustee::administrators,
                        {kAdminsFull, {Trustee::other, true, rights::writeData, false}}),
                  kOthersWrite},
        RightsRow{
            "UserMayDeleteChildren",
            owned(Trustee::administrators, {{Trustee::other, true, rights::deleteChild, false}}),
            kOthersWrite},
        RightsRow{"UserMayChangeTheRights",
                  owned(Trustee::administrators, {{Trustee::other, true, rights::writeDac, false}}),
                  kOthersWrite},
        RightsRow{
            "UserHasGenericWrite",
            owned(Trustee::administrators, {{Trustee::other, true, rights::genericWrite, false}}),
            kOthersWrite},
        // Program Files: CREATOR OWNER's full control applies to new children only.
        RightsRow{"InheritOnlyEntriesDoNotApply",
                  owned(Trustee::trustedInstaller,
                        {kUserReads, {Trustee::other, true, rights::genericAll, true}}),
                  ""},
        RightsRow{"DenyEntriesOnlyTakeAway",
                  owned(Trustee::administrators,
                        {kAdminsFull, {Trustee::other, false, rights::genericAll, false}}),
                  ""}};
}

INSTANTIATE_TEST_SUITE_P(Rows, FolderRightsTest, ::testing::ValuesIn(rightsRows()),
                         [](const ::testing::TestParamInfo<RightsRow>& info) {
                             return std::string(info.param.name);
                         });

struct InsideRow {
    const wchar_t* inner;
    const wchar_t* outer;
    // Set for the rows with drive letters and clear for the POSIX rows, where "/Work" and "/work"
    // are two folders.
    bool ignoreCase;
    bool inside;
};

// A common beginning is not enough: "C:\Workshop\agent.exe" starts with "C:\Work", but the next
// character is "s" and not a separator, so it lies outside. The folder may be given with or
// without a trailing separator, and it counts as lying inside itself. An inner path shorter than
// the folder, such as "/w" against "/work", is outside.
TEST(FolderRights, APathLiesInsideItsFolderOnlyAtASeparator) {
    const InsideRow rows[] = {
        {L"C:\\Work\\agent.exe", L"C:\\Work", true, true},
        {L"c:\\work\\A\\controller.exe", L"C:\\Work\\", true, true},
        {L"C:\\Work", L"C:\\Work", true, true},
        {L"C:\\Workshop\\agent.exe", L"C:\\Work", true, false},
        {L"C:\\Other\\agent.exe", L"C:\\Work", true, false},
        {L"/work/agent.exe", L"/work", false, true},
        {L"/Work/agent.exe", L"/work", false, false},
        {L"/w", L"/work", false, false},
    };
    for (const InsideRow& row : rows) {
        // The path goes through std::filesystem to become a narrow string that the failure message
        // can print.
        EXPECT_EQ(platform::liesInside(row.inner, row.outer, row.ignoreCase), row.inside)
            << std::filesystem::path(row.inner).string();
    }
}

// --- the gate before each start ---

class AdmitTest : public ::testing::Test {
protected:
    // Makes the parent folders first, since opening a QFile for writing does not create them. The
    // returned path is the one to pass on to the gate, so that the log and the refusal can be
    // compared with it.
    QString writeFile(const QString& relative, const QByteArray& bytes) const {
        const QString path = folders.work() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Declared before `fake`, so the folders are in place before it is built and are taken down
    // after it is gone.
    NodeFolders folders;
    FakeWindows fake;
};

TEST_F(AdmitTest, ARefusalNamesTheFileIsLoggedAndAnnouncedOncePerFile) {
    // Connected before the first attempt, because a spy records only what is emitted after its
    // creation.
    QSignalSpy announced(&DownloadedPrograms::instance(), &DownloadedPrograms::refused);
    const QString agent = writeFile(QStringLiteral("once/agent.exe"), "MZ not a program");
    // The same path is tried twice. Both attempts must fail with the same message; it is the
    // announcement that happens once, not the refusal.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Result<DownloadedPrograms::Hold> admitted =
            runTask(DownloadedPrograms::admit(Kind::agent, agent, folders.work()));
        ASSERT_FALSE(admitted);
        EXPECT_EQ(admitted.error().message,
                  QStringLiteral("agent.exe was not started: the file is no program"));
    }
    ASSERT_EQ(announced.size(), 1);
    // The signal carries the bare file name, while the log line checked next carries the full path
    // followed by the message.
    EXPECT_EQ(announced[0][0].toString(), QStringLiteral("agent.exe"));
    EXPECT_TRUE(folders.plainLogMessages().contains(
        QStringLiteral("program check: ") + agent +
        QStringLiteral(": agent.exe was not started: the file is no program")));

    // The update panel shows a refused installer itself.
    const QString installer = writeFile(QStringLiteral("once/1.2.3_zelto.exe"), "no program");
    // A new path would count as a first refusal, so a size that stays at 1 shows that the kind,
    // not the memory of earlier files, keeps the installer quiet.
    EXPECT_FALSE(runTask(DownloadedPrograms::admit(Kind::installer, installer, folders.work())));
    EXPECT_EQ(announced.size(), 1);
}

// The folder name mixes a space, a Latin letter with a diaeresis and Chinese characters. A path
// squeezed through a narrow encoding on its way to the checks would no longer lead to the file,
// and the admission would fail.
TEST_F(AdmitTest, AProgramInAFolderNamedOutsideAsciiIsAdmitted) {
    const QString folder = folders.work() + QStringLiteral("/Zo\u00EB \u7528\u6237");
    fake.installTool(folder, QStringLiteral("controller.exe"));
    const Result<DownloadedPrograms::Hold> admitted = runTask(DownloadedPrograms::admit(
        Kind::controller, folder + QStringLiteral("/controller.exe"), folders.work()));
    ASSERT_TRUE(admitted) << admitted.error().message.toStdString();
    // An admission is more than a yes: the hold that comes with it must still be open when the
    // caller gets it.
    EXPECT_TRUE((*admitted)->isOpen());
}

// The POSIX twin reads a group or other write bit as a right of someone else.
struct HoldRow {
    const char* name;
    const char* program;           // below the work folder
    bool present;                  // the stand-in is there
    const char* writableByOthers;  // below the work folder; "" for none, "." for itself
    const char* refusal;           // after "agent.exe was not started: "; "" for none
};

// AdmitTest is an ordinary fixture, so the parameter interface is added beside it; TEST_P needs
// both.
class ProgramHoldTest : public AdmitTest, public ::testing::WithParamInterface<HoldRow> {};

TEST_P(ProgramHoldTest, AProgramOthersCouldChangeIsNotHeldForItsStart) {
    const HoldRow& row = GetParam();
    const QString program = folders.work() + QLatin1Char('/') + QString::fromLatin1(row.program);
    // Comes before the change of permissions below, since for a row like SubfolderOpenToOthers
    // this call is what puts the folder "A" there.
    if (row.present)
        fake.installTool(QFileInfo(program).absolutePath(), QStringLiteral("agent.exe"));
    if (*row.writableByOthers) {
        // cleanPath folds "." away, so that value names the work folder itself, and "A" names the
        // subfolder.
        const QString open = QDir::cleanPath(folders.work() + QLatin1Char('/') +
                                             QString::fromLatin1(row.writableByOthers));
        // Adds one bit to the rights already there. Write access for the group alone must be
        // enough to refuse the program.
        ASSERT_TRUE(QFile::setPermissions(open, QFile::permissions(open) | QFile::WriteGroup));
    }
    const Result<DownloadedPrograms::Hold> held =
        runTask(DownloadedPrograms::hold(program, folders.work()));
    if (*row.refusal == '\0') {
        ASSERT_TRUE(held) << held.error().message.toStdString();
        EXPECT_TRUE((*held)->isOpen());
    } else {
        ASSERT_FALSE(held);
        EXPECT_EQ(held.error().message,
                  QStringLiteral("agent.exe was not started: ") + QString::fromLatin1(row.refusal));
    }
}

// The refusal tells the two folders apart: a writable "A" is called the program's folder, while a
// writable work folder is reported as the trusted folder that cannot be trusted. The program in
// "../elsewhere" exists and has no added rights, so its place alone refuses it.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProgramHoldTest,
    ::testing::Values(
        HoldRow{"InTheWorkFolder", "agent.exe", true, "", ""},
        HoldRow{"InASubfolder", "A/agent.exe", true, "", ""},
        HoldRow{"SubfolderOpenToOthers", "A/agent.exe", true, "A",
                "the program's folder may be changed by users other than administrators"},
        HoldRow{"WorkFolderOpenToOthers", "agent.exe", true, ".",
                "its folder is not trusted: the folder may be changed by users other than "
                "administrators"},
        HoldRow{"OutsideTheWorkFolder", "../elsewhere/agent.exe", true, "",
                "the program lies outside its trusted folder"},
        HoldRow{"Missing", "agent.exe", false, "", "the program is missing"}),
    [](const ::testing::TestParamInfo<HoldRow>& info) { return std::string(info.param.name); });

// Here the file itself is writable by everyone while its folder keeps its rights, so the refusal
// speaks of "the program" and not of its folder. The program is copied into the work folder first,
// which keeps the change of permissions away from the original.
TEST_F(AdmitTest, AProgramOthersCouldWriteIsRefused) {
    const QString agent = folders.work() + QStringLiteral("/agent.exe");
    QFile::copy(QStringLiteral(PELLISK_PROGRAM), agent);
    ASSERT_TRUE(QFile::setPermissions(agent, QFile::permissions(agent) | QFile::WriteOther));
    const Result<DownloadedPrograms::Hold> admitted =
        runTask(DownloadedPrograms::admit(Kind::agent, agent, folders.work()));
    ASSERT_FALSE(admitted);
    EXPECT_EQ(admitted.error().message,
              QStringLiteral("agent.exe was not started: the program may be changed by users "
                             "other than administrators"));
}

// Two starting points are covered. Neither "fresh" nor "installer" exists at first, so missing
// parents have to be made as well. The folder "open" already exists with write access for group
// and others, and it must be repaired in place instead of being refused.
TEST_F(AdmitTest, SecuringAFolderCreatesItOrTakesOthersRightsAway) {
    const QString fresh = folders.appSupport() + QStringLiteral("/fresh/installer");
    EXPECT_TRUE(runTask(DownloadedPrograms::secureFolder(fresh)));
    EXPECT_TRUE(QFileInfo(fresh).isDir());

    const QString open = folders.appSupport() + QStringLiteral("/open");
    QDir().mkpath(open);
    ASSERT_TRUE(QFile::setPermissions(
        open, QFile::permissions(open) | QFile::WriteGroup | QFile::WriteOther));
    const Result<> secured = runTask(DownloadedPrograms::secureFolder(open));
    EXPECT_TRUE(secured) << secured.error().message.toStdString();
    // Both bits are tested together: one of them left over makes the masked value non-zero and
    // fails the check.
    EXPECT_FALSE(QFile::permissions(open) & (QFile::WriteGroup | QFile::WriteOther));
}

// Each program the client starts passes the gate first: a refused one is not run, and
// the caller's failure names it.
struct CallSiteRow {
    const char* name;
    // Used twice: as the start of the expected refusal and as the key to the calls that the fake
    // has recorded.
    const char* image;
    // Where the caller looks for the program below the work folder. It has to match the caller's
    // own path, or the planted file is not the one that gets refused.
    const char* relativePath;
    std::function<QString()> run;  // the failure text the caller reports
};

class GateBeforeStartTest : public AdmitTest, public ::testing::WithParamInterface<CallSiteRow> {};

// Plants a file that is no program where the caller expects one, runs the caller and looks at two
// things: the reason has to survive up to the text the caller reports, and the fake must have
// recorded no call of that image.
TEST_P(GateBeforeStartTest, ARefusedProgramIsNotStarted) {
    const CallSiteRow& row = GetParam();
    writeFile(QString::fromLatin1(row.relativePath), "not a program");
    const QString failure = row.run();
    EXPECT_TRUE(failure.contains(QString::fromLatin1(row.image) +
                                 QStringLiteral(" was not started: the file is no program")))
        << failure.toStdString();
    EXPECT_TRUE(fake.callsOf(QString::fromLatin1(row.image)).empty());
}

// The callers report on different roads: PsExec in the error message of its command result, the
// controller in the error of its Result, and the agent in the log. Each lambda turns its road into
// one text for the common check.
INSTANTIATE_TEST_SUITE_P(
    Rows, GateBeforeStartTest,
    ::testing::Values(
        CallSiteRow{"PsExec", "psexec.exe", "PSTools/psexec.exe",
                    [] {
                        const CommandResult result = runTask(
                            BatShRunner::_instance().runCommand({QStringLiteral("--version")}));
                        EXPECT_FALSE(result.success);
                        // Without a message this gives an empty text, so the check on the text
                        // fails in the ordinary way and nothing is thrown.
                        return result.errorMessage.value_or(QString());
                    }},
        CallSiteRow{"Controller", "controller.exe", "A/controller.exe",
                    [] {
                        // Refused before its start: the binding is not tried at all.
                        const Result<StatusResult> result = runTask(AgentIsolate::bindKey());
                        EXPECT_FALSE(result);
                        // Should the call succeed against expectation, its own message is
                        // returned, because a successful Result has no error to read.
                        return result ? result->message : result.error().message;
                    }},
        CallSiteRow{"Agent", "agent.exe", "agent.exe",
                    [] {
                        ::testing::internal::CaptureStdout();
                        // The start reports nothing back to this call, so the outcome is read from
                        // the log. The capture has to begin before it, or output printed early
                        // would be missed.
                        AgentIsolate::runAgent();
                        const KnownFolders folders = KnownFolders::current();
                        const QString log =
                            folders.appSupport + QStringLiteral("/logs/app_logs.log");
                        QString text;
                        // Opens the log afresh on each try to see lines added since, and treats a
                        // file that does not exist yet as empty. The result of waitUntil is not
                        // needed: after a timeout the last text is returned, and the check for the
                        // refusal fails on it.
                        waitUntil([&] {
                            QFile file(log);
                            text = file.open(QIODevice::ReadOnly)
                                       ? QString::fromUtf8(file.readAll())
                                       : QString();
                            return text.contains(QStringLiteral("runAgent:runAgent exception"));
                        });
                        // The worker's last word, on this road too.
                        const std::string printed = ::testing::internal::GetCapturedStdout();
                        EXPECT_NE(printed.find("_runAgent Process finally"), std::string::npos)
                            << printed;
                        return text;
                    }}),
    [](const ::testing::TestParamInfo<CallSiteRow>& info) { return std::string(info.param.name); });

}  // namespace
