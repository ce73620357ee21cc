#include "platform/known_folders.h"

#include "platform/native_folders.h"
#include "platform/own_folder.h"
#include "utils/console.h"

#include <QCoreApplication>
#include <QDir>

#include <mutex>
#include <optional>
#include <vector>

namespace {

// Below the platform's data folder, as the Windows shell names application folders:
// company, then product.
constexpr auto kCompany = "com.example";
constexpr auto kProduct = "zelto_network";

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

// Not currentMutex: current() calls fromPlatform under it.
std::mutex& heldMutex() {
    static std::mutex mutex;
    return mutex;
}

// The holds of the application-support folder's levels, kept for the run.
std::vector<platform::NativeHold>& heldLevels() {
    static std::vector<platform::NativeHold> levels;
    return levels;
}

}  // namespace

KnownFolders KnownFolders::fromPlatform(QString* refusal) {
    KnownFolders folders;
    QString why;
    if (const std::optional<std::filesystem::path> base = platform::ownDataFolder()) {
        // The known folder itself (here the user's data folder, which may be new).
        std::error_code ignored;
        std::filesystem::create_directories(*base, ignored);
        std::lock_guard lock(heldMutex());
        // A level held already would refuse to be opened again (it is held without delete
        // sharing): the earlier holds end first.
        heldLevels().clear();
        platform::OwnFolder own = platform::openOwnFolder(*base, {kCompany, kProduct});
        for (const std::string& moved : own.setAside)
            printToConsole(QStringLiteral("set aside: ") + QString::fromStdString(moved));
        if (own.path.empty()) {
            why = QString::fromStdString(own.error);
        } else {
            folders.appSupport = toQString(own.path);
            heldLevels() = std::move(own.levels);
        }
    } else {
        why = QStringLiteral("the program-data folder is unknown");
    }
    if (refusal) *refusal = why;
    // Earlier versions kept everything in the user's own data folder, which on Windows the
    // user can change; here the twin's own folder lies there already.
    if (const QString userData = toQString(platform::userDataFolder()); !userData.isEmpty()) {
        const QString earlier = QDir(userData).filePath(
            QString::fromLatin1(kCompany) + QLatin1Char('/') + QString::fromLatin1(kProduct));
        if (earlier != folders.appSupport) folders.earlier = earlier;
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
