// The node client's folders as its Qt layer builds them from the Win32 known folders, run
// as a Windows console program linked with the node client's core library and Qt (under
// Wine on the build machine). The cross build has no test framework.

#include "config/toml_config.h"
#include "platform/known_folders.h"
#include "platform/native_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const KnownFolders folders = KnownFolders::fromPlatform();

    const auto roaming = platform::userDataFolder();
    check(roaming.has_value(), "the roaming application-data folder is known");
    const QString expected = roaming
                                 ? QDir::cleanPath(QString::fromStdU16String(roaming->u16string()) +
                                                   QStringLiteral("/com.example/zelto_network"))
                                 : QString();
    check(folders.appSupport == expected, "the application-support folder is below it");
    check(QFileInfo(folders.appSupport).isDir(), "and is made when missing");
    check(QFileInfo(folders.documents).isDir(), "the documents folder exists");

    // The shipped configuration is read from the install folder, where the build lays it.
    KnownFolders::setCurrent(folders);
    check(QFileInfo(TomlConfig::assetPath()).isFile(),
          "the asset configuration lies beside the program");

    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
