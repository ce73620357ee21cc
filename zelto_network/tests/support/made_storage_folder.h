#pragma once

#include "platform/storage_folder.h"
#include "services/storage_migration.h"

#include <QString>

#include <filesystem>

namespace testing_support {

// Records `folder` as one the client made for a migration, as the settings page does when
// it makes the migration's target.
inline void recordAsMade(const QString& folder) {
    StorageMigration::recordMadeFolder(
        platform::openStorageFolder(std::filesystem::path(folder.toStdU16String()), false)
            .identity);
}

}  // namespace testing_support
