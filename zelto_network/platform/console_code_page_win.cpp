/*
 * Both decoders pick a code page and share one conversion to UTF-16, which gives an empty string
 * for empty input or a failed conversion.
 */
#include "platform/console_code_page.h"

#include <windows.h>

namespace platform {

namespace {

std::u16string decoded(UINT codePage, const std::string& bytes) {
    if (bytes.empty()) return {};
    // The first call only measures: with no output buffer it returns the wide characters needed,
    // without a terminator because the byte count is explicit.
    const int length =
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        length);
    return std::u16string(wide.begin(), wide.end());
}

}  // namespace

std::u16string decodeConsoleOutput(const std::string& bytes) {
    UINT codePage = GetConsoleOutputCP();
    if (codePage == 0) codePage = GetOEMCP();
    return decoded(codePage, bytes);
}

std::u16string decodeOemText(const std::string& bytes) { return decoded(GetOEMCP(), bytes); }

}  // namespace platform
