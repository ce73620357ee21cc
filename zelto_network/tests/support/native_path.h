#pragma once

#include <QDir>
#include <QString>

namespace testing_support {

// `path` with the separators the product shows the user.
inline QString native(const QString& path) { return QDir::toNativeSeparators(path); }

}  // namespace testing_support
