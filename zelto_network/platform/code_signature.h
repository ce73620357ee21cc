#pragma once

// The gate a downloaded program passes before it is started. Standard library only, so
// that the Windows implementation compiles with nothing but the Win32 headers.

#include "platform/program_hold.h"

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// The outcome of the gate: whether the program may start, why not, and what the log
// should know about an admission (a publisher left open, an unknown revocation status).
struct ProgramAdmission {
    bool admitted = false;
    std::string error;
    std::vector<std::string> notes;
};

// Whether the program at `path`, held open by `program` (platform/program_hold.h), may be
// started, and readies it to start. The file is read through the hold, never again by
// its path. It blocks (a file read, on Windows a trust check): call it from a worker.
// On Windows its Authenticode signature must verify (a program cut short or altered
// after signing, or one never signed, fails) and its signer must be one of
// `expectedPublishers`, the subject names of the signing certificate; with none
// expected any valid signature passes. Revocation is taken from the local cache only,
// never fetched: a valid signature whose revocation status is unknown passes, noted.
// Elsewhere programs carry no signature and `expectedPublishers` has no meaning: the
// file must be a complete executable image, and it is then marked executable for its
// owner (downloads arrive without that mark).
ProgramAdmission admitDownloadedProgram(const std::filesystem::path& path,
                                        const NativeHold& program,
                                        const std::vector<std::string>& expectedPublishers);

}  // namespace platform
