#pragma once

// What the elevated client runs lives where only administrators can write, and is held
// open from its check until its start has returned, so that nothing can replace it in
// between. Standard library only, so that the Windows implementation compiles with
// nothing but the Win32 headers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// An open file or folder of the platform (Windows: a HANDLE; POSIX: a descriptor),
// closed when the hold ends.
class NativeHold {
public:
    NativeHold() = default;
    explicit NativeHold(std::intptr_t native) : m_native(native) {}
    ~NativeHold();
    NativeHold(NativeHold&& other) noexcept : m_native(other.m_native) { other.m_native = kNone; }
    NativeHold& operator=(NativeHold&& other) noexcept;
    NativeHold(const NativeHold&) = delete;
    NativeHold& operator=(const NativeHold&) = delete;

    bool isOpen() const { return m_native != kNone; }
    std::intptr_t native() const { return m_native; }

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t m_native = kNone;
};

// A hold, or why there is none.
struct Held {
    NativeHold hold;
    std::string error;
    bool missing = false;  // nothing is there (what was opened by name)
};

// Creates `folder` when missing and lets only administrators change or read it and what it
// holds. Windows: owner Administrators; a protected DACL (nothing inherited from above)
// giving Administrators and SYSTEM full control and no one else anything, inherited by
// everything below. POSIX: the folder loses every right of its group and others. Empty, or
// why it failed.
// Windows refuses a folder that is a reparse point (a junction put in its place) and sets
// the rights through a handle of the folder itself.
std::string restrictFolder(const std::filesystem::path& folder);

// Removes every entry below `folder` that someone other than the administrators could
// change, each read through a handle of the entry itself: on Windows one whose owner or
// DACL lets others change it, and every reparse point (the client makes none; the link
// goes, never its target); a folder removed goes with all it holds. POSIX: an entry
// writable by its group or others or owned by another account; links are leaves, left
// (the stand-ins are links). The paths removed (UTF-8), and the first failure: a folder
// that could not be listed to its end, an entry that could not be read or removed. A
// failure leaves entries unchecked, so the folder is not to be trusted.
struct Cleared {
    std::vector<std::string> removed;
    std::string error;
};
Cleared removeUntrustedEntries(const std::filesystem::path& folder);

// Opens `folder` so that it cannot be renamed or removed while held (no delete sharing)
// and checks through that handle that only administrators can change it.
Held holdFolder(const std::filesystem::path& folder);

// Windows: why a process that is not an administrator could change the open file or
// folder `handle` (its owner and DACL read through it), or empty; `what` names it.
std::string changeableThroughHandle(std::intptr_t handle, const std::string& what);

// Opens `program` for its start, shared for reading only (no one may write, rename or
// delete it while held), and checks through that handle that it lies inside `root` and
// that only administrators can change it or any folder from its own up to `root`. Windows
// refuses a link; POSIX follows one that lies in `root` (the stand-ins are links).
Held holdProgram(const std::filesystem::path& program, const std::filesystem::path& root);

}  // namespace platform
