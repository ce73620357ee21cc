#pragma once

// The decision on a verified signature: the signer against the expected publishers,
// and what an admission notes. Plain logic, shared by the Windows trust check and the
// tests that run here.

#include "platform/code_signature.h"

#include <string>
#include <vector>

namespace platform {

enum class SignatureStatus {
    verified,           // the signature and its chain verify, revocation checked
    revocationUnknown,  // they verify, but no revocation answer was at hand offline
    refused,            // the signature is missing, broken, untrusted or revoked
};

// `refusal` says why a refused signature failed; `signer` is the signing certificate's
// subject name. A refused signature is refused; a signer outside a non-empty
// `expectedPublishers` (exact names) is refused with both named; otherwise admitted,
// noting an unknown revocation status and a program for which no publisher is set.
ProgramAdmission judgeSignature(SignatureStatus status, const std::string& refusal,
                                const std::string& signer,
                                const std::vector<std::string>& expectedPublishers);

}  // namespace platform
