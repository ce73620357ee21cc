#pragma once

// Who may change a folder or a file the elevated client runs programs from. Plain logic
// on a description of the owner and the access entries, shared by the Windows check
// (owner and DACL read through the open handle) and its POSIX twin (owner and mode bits).
// Standard library only, so that the Windows code compiles with the Win32 headers alone.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Whom an owner or an access entry names.
enum class Trustee {
    administrators,    // the Administrators group (POSIX: the account the client runs as)
    system,            // LocalSystem (POSIX: root)
    trustedInstaller,  // the Windows servicing account
    other,             // anyone else: the user's unelevated processes, Users, Everyone, …
};

// The access rights, with Windows' values, that let a trustee change what a folder holds
// or what a file is: write or append data (for a folder: add a file or a subfolder), write
// extended attributes or attributes, delete a child, delete, change the DACL or the owner,
// and the generic rights that include any of them.
namespace access_right {
constexpr std::uint32_t writeData = 0x0002;        // FILE_WRITE_DATA, FILE_ADD_FILE
constexpr std::uint32_t appendData = 0x0004;       // FILE_APPEND_DATA, FILE_ADD_SUBDIRECTORY
constexpr std::uint32_t writeEa = 0x0010;          // FILE_WRITE_EA
constexpr std::uint32_t deleteChild = 0x0040;      // FILE_DELETE_CHILD
constexpr std::uint32_t writeAttributes = 0x0100;  // FILE_WRITE_ATTRIBUTES
constexpr std::uint32_t remove = 0x00010000;       // DELETE
constexpr std::uint32_t writeDac = 0x00040000;     // WRITE_DAC
constexpr std::uint32_t writeOwner = 0x00080000;   // WRITE_OWNER
constexpr std::uint32_t maximumAllowed = 0x02000000;
constexpr std::uint32_t genericAll = 0x10000000;
constexpr std::uint32_t genericWrite = 0x40000000;
// Read, list, traverse and execute (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE).
constexpr std::uint32_t readAndExecute = 0x001200A9;
constexpr std::uint32_t changing = writeData | appendData | writeEa | deleteChild |
                                   writeAttributes | remove | writeDac | writeOwner |
                                   maximumAllowed | genericAll | genericWrite;
}  // namespace access_right

struct AccessEntry {
    Trustee trustee = Trustee::other;
    bool allows = true;  // an allow entry; deny entries only ever take rights away
    std::uint32_t mask = 0;
    bool inheritOnly = false;  // applies to children only, not to the object itself
};

struct ObjectSecurity {
    Trustee owner = Trustee::other;
    bool hasDacl = true;  // a missing (null) DACL grants everyone everything
    std::vector<AccessEntry> entries;
};

// Why a process that is not an administrator could change the object `what` names (its
// owner is not an administrator, SYSTEM or TrustedInstaller, it has no DACL, or an entry
// that applies to it allows someone else a changing right), or empty when none could.
std::string changeableBy(const ObjectSecurity& security, const std::string& what);

// Whether `inner` is `outer` or lies inside it. Both are absolute, normalised paths as
// the platform resolved them (Windows: compared without regard to case).
bool liesInside(const std::wstring& inner, const std::wstring& outer, bool ignoreCase);

}  // namespace platform
