#pragma once

#include "platform/native_library.h"

#include <QByteArrayView>
#include <QString>

#include <filesystem>

// The storage node library as its worker thread uses it: opened from the full path it
// was given at the first call (and again at later calls while that fails), its two
// functions resolved at their first use, and one call made by the library's memory
// rules: the request buffer is ours (C allocator), the reply is the library's and goes
// back through `FreeCString`, once, right after it was copied.
// Every call answers a reply text: what the library cannot answer becomes a reply of
// the library's own shape, {"code": non-zero, "msg": why}, so that no caller waits for
// ever and every caller judges one kind of answer.
class StorageLibraryBindings {
public:
    // The codes of the replies made here.
    static constexpr int kLibraryUnavailable = -1001;  // the library cannot be opened
    static constexpr int kFunctionMissing = -1002;     // it lacks JSONCall or FreeCString
    // The error table's "invalid response from the storage library": no reply, or a reply
    // that is not UTF-8.
    static constexpr int kInvalidReply = -996;
    static constexpr int kInvalidRequest = -997;  // the table's "invalid request": no memory for it

    explicit StorageLibraryBindings(std::filesystem::path libraryPath);
    // Leaves the library loaded.
    ~StorageLibraryBindings();
    StorageLibraryBindings(const StorageLibraryBindings&) = delete;
    StorageLibraryBindings& operator=(const StorageLibraryBindings&) = delete;

    // One request (sent as NUL-terminated UTF-8) and the reply text.
    QString invoke(const QString& request);

    // The text of the library's reply bytes: strict UTF-8, else the invalid-reply reply.
    static QString replyText(QByteArrayView bytes);

    // {"code": code, "msg": message} as JSON text.
    static QString failureReply(int code, const QString& message);

private:
    using JsonCall = char* (*)(char*);
    using FreeCString = void (*)(char*);

    // Opens the library and resolves both functions; the failure reply, or empty.
    QString bind();

    std::filesystem::path _path;
    platform::LibraryHandle _library = nullptr;
    JsonCall _jsonCall = nullptr;
    FreeCString _freeCString = nullptr;
};
