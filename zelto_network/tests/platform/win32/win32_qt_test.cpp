// The node client's Windows roads that go through its Qt layer, run as a Windows console
// program linked with the node client's core library and Qt (under Wine on the build
// machine): the folders built from the Win32 known folders, system tools by their full
// path, a ZIP entry named in the OEM code page, a program started through the shell
// and waited for from the event loop, and the connectivity check's road. The cross build
// has no test framework.

#include "command/program_locations.h"
#include "command/shell_launch.h"
#include "config/toml_config.h"
#include "network/network_checker.h"
#include "platform/known_folders.h"
#include "platform/native_folders.h"
#include "platform/qt_plugin_folders.h"
#include "utils/tree_walk.h"
#include "utils/zip_archive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QNetworkInformation>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>
#include <zip.h>

#include <cstdio>
#include <vector>

// After Qt: <windows.h>'s macros stay out of its headers.
#include <winsock2.h>
// (after winsock2.h, which it needs first)
#include <iphlpapi.h>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

// Whether Windows lists an adapter that is up, not the loopback, with an address.
bool adapterUp() {
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer(size);
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    ULONG status = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, list, &size);
    if (status == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
        status = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, list, &size);
    }
    if (status != NO_ERROR) return false;
    for (const IP_ADAPTER_ADDRESSES* adapter = list; adapter; adapter = adapter->Next) {
        if (adapter->IfType != IF_TYPE_SOFTWARE_LOOPBACK && adapter->OperStatus == IfOperStatusUp &&
            adapter->FirstUnicastAddress)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const KnownFolders folders = KnownFolders::fromPlatform();

    const auto machine = platform::ownDataFolder();
    check(machine.has_value(), "the program-data folder is known");
    const QString expected = machine
                                 ? QDir::cleanPath(QString::fromStdU16String(machine->u16string()) +
                                                   QStringLiteral("/com.example/zelto_network"))
                                 : QString();
    check(folders.appSupport == expected, "the application-support folder is below it");
    check(QFileInfo(folders.appSupport).isDir(), "and is made when missing");
    check(QFileInfo(folders.documents).isDir(), "the documents folder exists");
    // Earlier versions' per-user folder, read once at the first start: the roaming
    // application-data folder's, never the client's own.
    const auto roaming = platform::userDataFolder();
    check(roaming.has_value() &&
              folders.earlier == QDir::cleanPath(QString::fromStdU16String(roaming->u16string()) +
                                                 QStringLiteral("/com.example/zelto_network")) &&
              folders.earlier.compare(folders.appSupport, Qt::CaseInsensitive) != 0,
          "the earlier folder is the user's roaming one");

    // The deploy folder's qt.conf points Qt's own paths at the program's folder, never the
    // compiled-in prefix (a folder from the drive's root that any user can make).
    const QString own = QDir::cleanPath(QCoreApplication::applicationDirPath());
    check(QDir::cleanPath(QLibraryInfo::path(QLibraryInfo::PluginsPath))
                      .compare(own, Qt::CaseInsensitive) == 0 &&
              QDir::cleanPath(QLibraryInfo::path(QLibraryInfo::PrefixPath))
                      .compare(own, Qt::CaseInsensitive) == 0,
          "Qt's prefix and plug-in folder are the program's own");
    check(qtPluginFolders().size() == 1 &&
              qtPluginFolders().front().compare(own, Qt::CaseInsensitive) == 0,
          "the client's plug-in folders are the program's own");

    // The shipped configuration is read from the install folder, where the build lays it.
    KnownFolders::setCurrent(folders);
    check(QFileInfo(TomlConfig::assetPath()).isFile(),
          "the asset configuration lies beside the program");

    // System tools are started by their full path in the system folder, never found
    // through the search path.
    const QString tasklist = program_locations::toolPath(QStringLiteral("tasklist.exe"));
    check(QFileInfo(tasklist).isAbsolute() && QFileInfo(tasklist).isFile() &&
              QFileInfo(tasklist).absolutePath().compare(
                  QDir::fromNativeSeparators(program_locations::systemFolder()),
                  Qt::CaseInsensitive) == 0,
          "a system tool is named by its path in the system folder");

    // An entry name without the UTF-8 flag is read in the OEM code page (437 here: 0x81
    // is "\u00fc").
    QTemporaryDir scratch;
    const QString archivePath = scratch.filePath(QStringLiteral("oem.zip"));
    int status = 0;
    if (zip_t* archive = zip_open(archivePath.toUtf8().constData(), ZIP_CREATE, &status)) {
        static const char content[] = "x";
        zip_source_t* source = zip_source_buffer(archive, content, 1, 0);
        zip_file_add(archive, "\x81.txt", source, ZIP_FL_ENC_RAW);
        zip_close(archive);
    }
    const QString unpacked = scratch.filePath(QStringLiteral("unpacked"));
    check(zip_archive::extractFile(archivePath, unpacked).has_value() &&
              QFileInfo(unpacked + QStringLiteral("/\u00fc.txt")).isFile(),
          "a ZIP entry named in the OEM code page unpacks under its own name");

    // The tree walk copies, counts and removes an entry past MAX_PATH like any other.
    QString deep = scratch.filePath(QStringLiteral("tree"));
    for (int level = 0; level < 5; ++level)
        deep += QLatin1Char('/') + QString(60, QChar('a' + level));
    QDir().mkpath(deep);
    {
        QFile file(deep + QStringLiteral("/agent.exe"));
        check(file.open(QIODevice::WriteOnly) && file.write("MZ") == 2 && deep.size() > 260,
              "the test makes a file past MAX_PATH");
    }
    const QString tree = scratch.filePath(QStringLiteral("tree"));
    const QString copied = scratch.filePath(QStringLiteral("copied"));
    check(tree_walk::totalsOf(tree).entries == 6 && tree_walk::totalsOf(tree).unreadable == 0,
          "a long entry is counted");
    check(tree_walk::copyTree(tree, copied, {}, {}) && tree_walk::totalsOf(copied).entries == 6,
          "a long entry is copied");
    check(tree_walk::removeTree(tree) && !QFileInfo::exists(tree), "a long entry is removed");

    // The shell starts the program and its end is awaited on its process handle.
    ShellLaunch launch;
    launch.program = program_locations::toolPath(QStringLiteral("cmd.exe"));
    launch.arguments = {QStringLiteral("/c"), QStringLiteral("exit 3")};
    launch.workingDirectory = scratch.path();
    const ShellLaunchOutcome ran = QCoro::waitFor(launchThroughShell(launch));
    check(ran.started && ran.exitCode == 3,
          "a program started through the shell is waited for and its exit code read");

    // This Qt has no Windows network-information back end (MinGW-w64's headers fail the
    // configure test of Qt's Network List Manager back end), so the connectivity check
    // takes its other road: the adapters Windows lists. Its answer is theirs.
    check(!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability),
          "no network-information back end is deployed");
    const bool connected = QCoro::waitFor(NetworkChecker::hasInternetConnection());
    std::printf("     adapters up: %s\n", adapterUp() ? "yes" : "no");
    check(connected == adapterUp(),
          "the connectivity check answers whether an adapter other than the loopback is up");

    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
