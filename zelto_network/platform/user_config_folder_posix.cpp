/*
 * Provides the user's private configuration folder and the means to create a file in it once and
 * read it back. Creation settles races between processes through the file system: each writer
 * prepares its own temporary file, and the first to link it to the final name wins.
 */
#include "platform/user_config_folder_posix.h"

#include <QStandardPaths>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace platform {

std::optional<std::filesystem::path> userConfigFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) return std::nullopt;
    // Existing folders are no error for create_directories; the test after it also catches a path
    // that is no folder.
    const std::filesystem::path folder =
        std::filesystem::path(base.toStdU16String()) / "zelto_network";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) return std::nullopt;
    ::chmod(folder.c_str(), S_IRWXU);
    return folder;
}

bool createOwnerOnlyFileOnce(const std::filesystem::path& file, const std::string& bytes) {
    // Written under a unique name first and linked into place, so that no reader
    // ever sees a half-written file and an existing file is never replaced.
    std::random_device random;
    const std::filesystem::path temp =
        file.parent_path() / (file.filename().string() + ".tmp" + std::to_string(random()));
    // The mode is given at creation, so the file is never open to others, not even briefly. O_EXCL
    // refuses a temporary name already taken.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return std::filesystem::exists(file);
    bool written = true;
    std::size_t offset = 0;
    // write may take fewer bytes than asked: if 4 of 10 go, the next turn starts at offset 4 with
    // 6 left.
    while (offset < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (n <= 0) {
            written = false;
            break;
        }
        offset += static_cast<std::size_t>(n);
    }
    // fsync comes first in the expression, so it runs even after a failed write, and the data is
    // flushed before the final name appears.
    written = ::fsync(fd) == 0 && written;
    ::close(fd);
    // link fails when the name exists, which leaves the earlier file untouched.
    if (written) ::link(temp.c_str(), file.c_str());
    ::unlink(temp.c_str());
    // True means that a file is there, not that it holds `bytes`: another writer may have been
    // first, so read it back to learn what counts.
    return std::filesystem::exists(file);
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end is normal and an empty file gives empty text; only a read error gives no
    // value.
    if (in.bad()) return std::nullopt;
    return content;
}

}  // namespace platform
