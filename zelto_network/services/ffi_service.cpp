/*
 * Passes request texts to the storage library through one worker that the registry keeps, and
 * answers the start-up command with a fixed text.
 */
#include "services/ffi_service.h"

#include "platform/known_folders.h"
#include "platform/native_library.h"
#include "services/storage_library_worker.h"
#include "utils/registry.h"

#include <QDir>

QString FFIService::libraryPath() {
    // No install folder leaves a bare name, which the loader refuses.
    return QDir(KnownFolders::current().install)
        .filePath(QString::fromStdString(platform::libraryFileName("trevasn")));
}

QCoro::Task<QString> FFIService::jsonCall(QString request) {
    Registry& registry = Registry::instance();
    // Nothing is awaited between this lookup and the `put` below, so two calls on one thread
    // cannot both find the worker missing and make two.
    StorageLibraryWorker* worker = registry.find<StorageLibraryWorker>();
    if (!worker) {
        // The path travels as UTF-16 from here, so an install folder with letters outside the
        // system code page still opens.
        const QString path = QDir::toNativeSeparators(libraryPath());
        worker = &registry.put(
            std::make_unique<StorageLibraryWorker>(std::filesystem::path(path.toStdU16String())));
    }
    auto calling = worker->call(std::move(request));
    QString reply = co_await std::move(calling);
    co_return reply;
}

QCoro::Task<QString> FFIService::setServiceStartupCmd() {
    co_return QStringLiteral("{\"code\":0,\"msg\":\"only support android\"}");
}
