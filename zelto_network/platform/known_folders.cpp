#include "platform/known_folders.h"

#include "platform/native_folders.h"

#include <QCoreApplication>
#include <QDir>

#include <mutex>
#include <optional>

namespace {

// Below the platform's per-user data folder, as the Windows shell names
// application folders: company, then product.
constexpr auto kAppSupportSubfolder = "com.example/zelto_network";

QString toQString(const std::optional<std::filesystem::path>& path) {
    if (!path) return {};
    return QDir::cleanPath(QString::fromStdU16String(path->u16string()));
}

std::mutex& currentMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<KnownFolders>& currentSlot() {
    static std::optional<KnownFolders> folders;
    return folders;
}

}  // namespace

KnownFolders KnownFolders::fromPlatform() {
    KnownFolders folders;
    const QString userData = toQString(platform::userDataFolder());
    if (!userData.isEmpty()) {
        folders.appSupport = QDir(userData).filePath(QString::fromLatin1(kAppSupportSubfolder));
        QDir().mkpath(folders.appSupport);
    }
    folders.documents = toQString(platform::documentsFolder());
    folders.install = QDir::cleanPath(QCoreApplication::applicationDirPath());
    return folders;
}

KnownFolders KnownFolders::current() {
    std::lock_guard lock(currentMutex());
    auto& slot = currentSlot();
    if (!slot) slot = fromPlatform();
    return *slot;
}

void KnownFolders::setCurrent(KnownFolders folders) {
    std::lock_guard lock(currentMutex());
    currentSlot() = std::move(folders);
}
