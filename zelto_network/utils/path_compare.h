#pragma once

#include <QString>

// Comparing folders as the file system does: cleaned absolute paths with links resolved,
// without regard to case on Windows.
namespace path_compare {

// Cleaned, absolute, with links resolved where the path exists.
QString comparablePath(const QString& path);

// Whether `a` and `b` name the same place.
bool isSame(const QString& a, const QString& b);

// Whether `inner` is `outer` or lies inside it.
bool isSameOrInside(const QString& inner, const QString& outer);

// Whether `inner` lies inside `outer` and is not `outer` itself.
bool isStrictlyInside(const QString& inner, const QString& outer);

}  // namespace path_compare
