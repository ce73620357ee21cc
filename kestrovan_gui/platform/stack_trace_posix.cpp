// POSIX twin of stack_trace_win32.cpp: glibc's backtrace() with dladdr() names.

#include "platform/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kestrovan::platform {

namespace {

std::string demangle(const char* name) {
    int status = 0;
    // The demangler allocates its result with malloc, hence the free after copying. A plain C name
    // such as `main` is refused with a nonzero status and comes back unchanged below.
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && readable) {
        std::string result(readable);
        std::free(readable);
        return result;
    }
    return name;
}

std::string baseName(const char* path) {
    std::string text = path ? path : "";
    auto slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string hex(std::uintptr_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
    return buffer;
}

}  // namespace

// Kept out of line so that frame 0 is this function's own, which the loop's start at 1 +
// skipFrames relies on: skipFrames = 1 begins at frames[2].
__attribute__((noinline)) std::string currentStackTrace(int skipFrames) {
    // Skipped frames count towards the limit, so at most 63 lines come out; outer frames beyond it
    // are cut.
    constexpr int kMaxFrames = 64;
    void* frames[kMaxFrames];
    int count = ::backtrace(frames, kMaxFrames);
    std::string text;
    int number = 0;
    for (int i = 1 + skipFrames; i < count; ++i) {
        Dl_info info{};
        std::string function;
        std::string module = "?";
        auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (::dladdr(frames[i], &info) != 0) {
            module = baseName(info.dli_fname);
            if (info.dli_sname) {
                function = demangle(info.dli_sname);
            } else {
                // The module is known but no symbol is: base 0x7f0000000000 and address
                // 0x7f0000001234 give `+0x1234` after the module name, the same wherever the
                // module is loaded.
                function = module;
                function.append("+").append(
                    hex(address - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
            }
        } else {
            function = hex(address);
        }
        if (!text.empty()) text += '\n';
        // Numbers count printed frames, so the first is #0 whatever was skipped.
        text.append("#").append(std::to_string(number++)).append("   ").append(function);
        text.append(" (").append(module).append(")");
    }
    return text;
}

}  // namespace kestrovan::platform
