/*
 * Walks a folder recursively into a map, so that two snapshots show what was added, removed or
 * changed between them.
 */
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>

// Relative path → content digest of every file below `root`, and its folders.
inline QMap<QString, QByteArray> treeOf(const QString& root) {
    QMap<QString, QByteArray> tree;
    // Without the Hidden flag the walk would pass over dot files.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        QByteArray digest = "dir";
        if (it.fileInfo().isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        }
        // Below "/t/a" the file "/t/a/x/y" gets the key "x/y", so trees under different roots can
        // be compared.
        tree.insert(base.relativeFilePath(path), digest);
    }
    return tree;
}
