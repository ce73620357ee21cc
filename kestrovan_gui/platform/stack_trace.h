#pragma once

// Platform seam of the logger: the current stack. Standard C++ only,
// so that the Win32 implementation builds without Qt (MinGW-w64 checks it).

#include <string>

namespace kestrovan::platform {

// The calling thread's stack as device-style frames, UTF-8, one per line:
//   "#<n>   <function> (<module file name>)"
// `skipFrames` drops that many innermost frames besides this function's own. A
// function whose name cannot be resolved shows as "<module>+0x<offset>".
// stack_trace_posix.cpp and stack_trace_win32.cpp implement it.
std::string currentStackTrace(int skipFrames = 0);

}  // namespace kestrovan::platform
