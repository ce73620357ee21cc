// The ZIP unpacking's entry-name check and the unpacking itself. Any name lands inside
// the target folder or is refused; any archive bytes unpack inside the target folder or
// not at all, and nothing beside the target folder is ever written.
#include "fuzz_check.h"
#include "fuzz_input.h"

#include "utils/zip_archive.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

const QTemporaryDir& workFolder() {
    static const QTemporaryDir folder;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::string_view namePart = input.next();
    const QString name =
        QString::fromUtf8(namePart.data(), static_cast<qsizetype>(namePart.size()));

    const QString parent = workFolder().path();
    const QString target = parent + QStringLiteral("/target");
    const QString landed = zip_archive::safeEntryTarget(target, name);
    if (!landed.isEmpty()) {
        const QString clean = QDir::cleanPath(landed);
        FUZZ_CHECK(clean == target || clean.startsWith(target + u'/'));
    }

    const QByteArray archive(input.rest().data(), static_cast<qsizetype>(input.rest().size()));
    (void)zip_archive::extractData(archive, target);
    const QStringList beside = QDir(parent).entryList(QDir::AllEntries | QDir::Hidden |
                                                      QDir::System | QDir::NoDotAndDotDot);
    FUZZ_CHECK(beside.isEmpty() || beside == QStringList{QStringLiteral("target")});
    QDir(target).removeRecursively();
    return 0;
}
