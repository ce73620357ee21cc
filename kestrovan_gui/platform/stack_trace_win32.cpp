// Win32 implementation of stack_trace.h (POSIX twin: stack_trace_posix.cpp).
// Only Win32 and the standard library, so MinGW-w64 builds it too. Frames are
// module-relative addresses: symbol names would need the debug-help library and
// the program's symbol files, which are not shipped.

#include "platform/stack_trace.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace kestrovan::platform {

namespace {

std::string toUtf8(const wchar_t* text, int length) {
    if (length <= 0) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

std::string moduleBaseName(void* address, std::uintptr_t* base) {
    HMODULE module = nullptr;
    *base = 0;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module)) {
        return "?";
    }
    *base = reinterpret_cast<std::uintptr_t>(module);
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    std::string text = toUtf8(path, static_cast<int>(length));
    auto slash = text.find_last_of("\\/");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

__declspec(noinline) std::string currentStackTrace(int skipFrames) {
    constexpr ULONG kMaxFrames = 62;  // the limit of CaptureStackBackTrace on older systems
    void* frames[kMaxFrames];
    USHORT count =
        CaptureStackBackTrace(static_cast<ULONG>(1 + skipFrames), kMaxFrames, frames, nullptr);
    std::string text;
    for (USHORT i = 0; i < count; ++i) {
        std::uintptr_t base = 0;
        std::string module = moduleBaseName(frames[i], &base);
        char offset[32];
        std::snprintf(
            offset, sizeof offset, "+0x%llx",
            static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(frames[i]) - base));
        if (!text.empty()) text += '\n';
        text.append("#").append(std::to_string(i)).append("   ").append(module).append(offset);
        text.append(" (").append(module).append(")");
    }
    return text;
}

}  // namespace kestrovan::platform
