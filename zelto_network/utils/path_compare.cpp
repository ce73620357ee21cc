/*
 * Decides by text comparison whether two paths name the same place or one lies within the other.
 * The public functions first pass both arguments through comparablePath; the private helpers rely
 * on that and compare text only.
 */
#include "utils/path_compare.h"

#include <QDir>
#include <QFileInfo>

namespace path_compare {
namespace {

#ifdef _WIN32
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

bool comparableSame(const QString& a, const QString& b) { return a.compare(b, kPathCase) == 0; }

bool comparableInside(const QString& inner, const QString& outer) {
    // The closing slash keeps "/data/ab" from counting as inside "/data/a"; a root such as "/"
    // already ends in one.
    const QString prefix = outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/');
    return inner.startsWith(prefix, kPathCase);
}

}  // namespace

QString comparablePath(const QString& path) {
    const QFileInfo info(path);
    // Empty for a path that does not exist, which then stays absolute but with its links
    // unresolved.
    const QString resolved = info.canonicalFilePath();
    return QDir::cleanPath(resolved.isEmpty() ? info.absoluteFilePath() : resolved);
}

bool isSame(const QString& a, const QString& b) {
    return comparableSame(comparablePath(a), comparablePath(b));
}

bool isSameOrInside(const QString& inner, const QString& outer) {
    const QString in = comparablePath(inner);
    const QString out = comparablePath(outer);
    return comparableSame(in, out) || comparableInside(in, out);
}

bool isStrictlyInside(const QString& inner, const QString& outer) {
    return comparableInside(comparablePath(inner), comparablePath(outer));
}

}  // namespace path_compare
