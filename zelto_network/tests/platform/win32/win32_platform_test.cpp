// The Win32 twins of the platform layer, run as a Windows console program (under
// Wine on the build machine). Standard library only: the cross build has no test
// framework.

#include "platform/code_signature.h"
#include "platform/data_protection.h"
#include "platform/device_id.h"
#include "platform/native_folders.h"
#include "platform/native_library.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

}  // namespace

int main(int, char** argv) {
    const auto appData = platform::userDataFolder();
    check(appData && std::filesystem::is_directory(*appData),
          "the roaming application-data folder exists");
    const auto documents = platform::documentsFolder();
    check(documents && std::filesystem::is_directory(*documents), "the documents folder exists");

    const std::string plain = "T4-BIND-7f3a9c2e5b";
    const auto sealed = platform::protectForUser(plain);
    check(sealed.has_value(), "the data protection seals");
    if (sealed) {
        check(sealed->find(plain) == std::string::npos, "the sealed blob hides the plain text");
        check(platform::unprotectForUser(*sealed) == plain, "the sealed blob opens again");
    }
    check(!platform::unprotectForUser("not sealed"), "plain bytes do not open");

    // A machine (or a Wine prefix) may lack the telemetry id; an id, when there is
    // one, is a GUID in braces.
    const auto id = platform::readDeviceId();
    check(!id || (id->size() == 38 && id->front() == '{' && id->back() == '}'),
          "the device id is a braced GUID");

    // A library opens by its full path only; a bare name would go through the search order.
    const char* root = std::getenv("SystemRoot");
    const std::filesystem::path kernel =
        std::filesystem::path(root ? root : "C:\\windows") / "system32" / "kernel32.dll";
    std::string error;
    platform::LibraryHandle library = platform::openLibrary(kernel, error);
    check(library != nullptr, "a library opens by its full path");
    check(library && platform::findExport(library, "GetTickCount", error), "its export is found");
    check(library && !platform::findExport(library, "NoSuchExport", error) && !error.empty(),
          "a missing export answers why");
    platform::closeLibrary(library);
    error.clear();
    check(!platform::openLibrary("kernel32.dll", error) && error.find("not an absolute path") == 0,
          "a bare library name is refused");
    check(platform::libraryFileName("trevasn") == "trevasn.dll",
          "the library's file name on Windows");

    // A program runs only when its signature verifies: this test program is not signed.
    error.clear();
    check(!platform::admitDownloadedProgram(std::filesystem::absolute(argv[0]), error) &&
              !error.empty(),
          "an unsigned program is refused, with the reason");
    error.clear();
    check(!platform::admitDownloadedProgram("C:\\no\\such\\installer.exe", error) &&
              error == "the program is missing",
          "a missing program is refused");

    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
