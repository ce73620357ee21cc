/*
 * Turns the result of a signature check into an admission or a refusal, with the words to show for
 * it. The status is judged before the signer, and the first check that fails returns at once with
 * `error` filled, so notes are written for admitted programs only.
 */
#include "platform/signature_policy.h"

#include <algorithm>

namespace platform {
namespace {

// The comma depends on text already written: {"A", "B"} gives "A", "B" with one comma between, and
// an empty list gives empty text.
std::string quotedList(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += '"' + name + '"';
    }
    return text;
}

}  // namespace

ProgramAdmission judgeSignature(SignatureStatus status, const std::string& refusal,
                                const std::string& signer,
                                const std::vector<std::string>& expectedPublishers) {
    ProgramAdmission admission;
    if (status == SignatureStatus::refused) {
        admission.error = refusal;
        return admission;
    }
    const std::string shownSigner =
        signer.empty() ? std::string("an unnamed signer") : '"' + signer + '"';
    // An empty list switches this check off. The raw `signer` is compared, case included, so a
    // nameless one is never matched by the phrase shown for it.
    if (!expectedPublishers.empty() &&
        std::find(expectedPublishers.begin(), expectedPublishers.end(), signer) ==
            expectedPublishers.end()) {
        admission.error = "the program is signed by " + shownSigner +
                          ", which is not an expected publisher (" +
                          quotedList(expectedPublishers) + ")";
        return admission;
    }
    admission.admitted = true;
    if (expectedPublishers.empty()) {
        admission.notes.push_back(
            "no publisher is expected for this program: its valid signature by " + shownSigner +
            " is admitted");
    }
    if (status == SignatureStatus::revocationUnknown) {
        admission.notes.push_back(
            "the revocation status of the signing certificate is unknown offline: the valid "
            "signature by " +
            shownSigner + " is admitted");
    }
    return admission;
}

}  // namespace platform
