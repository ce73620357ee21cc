#pragma once

#include "utils/zip_archive.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace testing_support {

using ZipEntries = std::vector<std::pair<QString, QByteArray>>;

// The bytes of a ZIP package of `entries` (names as packed, even ones that leave the folder).
inline QByteArray zipOf(const ZipEntries& entries) {
    QTemporaryDir temp;
    QList<zip_archive::Source> sources;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QString file = temp.filePath(QString::number(i));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(entries[i].second);
        sources.push_back({file, entries[i].first});
    }
    const QString zip = temp.filePath(QStringLiteral("package.zip"));
    EXPECT_TRUE(zip_archive::create(zip, sources).has_value());
    QFile packed(zip);
    EXPECT_TRUE(packed.open(QIODevice::ReadOnly));
    return packed.readAll();
}

}  // namespace testing_support
