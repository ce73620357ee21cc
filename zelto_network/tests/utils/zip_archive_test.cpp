/*
 * Runs the zip helpers on archives made in temporary folders: pack, list the names, unpack from a
 * file and from bytes, and refuse what is damaged or leads out of the target. Two decisions are
 * checked as plain path arithmetic without touching the disk: where an entry name lands, and
 * whether tar can be called for a pair of paths. The MD5 helpers are checked at the end on a small
 * file and on bytes.
 */
#include "utils/zip_archive.h"
#include "utils/md5.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates the missing parent folders first, since opening a file for writing does not. The ASSERT
// ends only this helper, so a test whose file could not be written runs on and fails later.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// An unreadable file gives an empty array, the same as an empty file, so comparing with non-empty
// content also proves that the file exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct EntryCase {
    const char* name;
    // True when the name must resolve to a path below the target folder; false when it must give
    // an empty string.
    bool safe;
};
// GoogleTest finds this by argument lookup and shows the entry name for a case; without it the
// struct would be printed as raw bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class SafeEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SafeEntryTest, TellsEntriesThatStayInsideFromOnesThatLeave) {
    const EntryCase c = GetParam();
    const QString target =
        zip_archive::safeEntryTarget(QStringLiteral("/work/out"), QString::fromUtf8(c.name));
    if (c.safe) {
        // The slash at the end matters: a sibling such as /work/outer would pass a test for
        // /work/out alone.
        EXPECT_TRUE(target.startsWith(QStringLiteral("/work/out/")))
            << c.name << " -> " << target.toStdString();
    } else {
        EXPECT_TRUE(target.isEmpty()) << c.name << " -> " << target.toStdString();
    }
}

// A backslash separates parts just as a slash does. "..a/b" passes because its first part merely
// begins with dots, while "a/.." is refused because it lands on the target folder itself. The
// names with a colon are refused, be it a drive or a stream.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeEntryTest,
    ::testing::Values(EntryCase{"agent.exe", true}, EntryCase{"bin/tool.dll", true},
                      EntryCase{"bin/", true}, EntryCase{"a/./b.txt", true},
                      EntryCase{"bin\\tool.dll", true}, EntryCase{"..a/b", true},
                      EntryCase{"", false}, EntryCase{"../evil", false},
                      EntryCase{"a/../../evil", false}, EntryCase{"a/..", false},
                      EntryCase{"/etc/passwd", false}, EntryCase{"\\evil", false},
                      EntryCase{"..\\evil", false}, EntryCase{"a\\..\\..\\evil", false},
                      EntryCase{"C:/Windows/evil", false}, EntryCase{"C:evil", false},
                      EntryCase{"file.txt:stream", false}, EntryCase{"/", false}));

// Below a profile folder whose user name lies outside the ANSI code page.
TEST(ZipArchiveTest, PacksAndUnpacksFilesAndFolders) {
    QTemporaryDir temp;
    // Only a path so far; the first writeFile creates the folders.
    const QDir dir(temp.filePath(QStringLiteral("Users/Zoë 张三")));
    const QString a = dir.filePath(QStringLiteral("src/a.txt"));
    const QString b = dir.filePath(QStringLiteral("src/b.bin"));
    writeFile(a, "alpha");
    writeFile(b, QByteArray(200000, 'x'));
    const QString zip = dir.filePath(QStringLiteral("pack.zip"));
    // Each pair is the source file and its name in the archive. The two are independent: b.bin
    // lies in src but is stored under deep.
    ASSERT_TRUE(
        zip_archive::create(zip, {{a, QStringLiteral("a.txt")}, {b, QStringLiteral("deep/b.bin")}})
            .has_value());

    const Result<QStringList> names = zip_archive::entryNames(zip);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (QStringList{QStringLiteral("a.txt"), QStringLiteral("deep/b.bin")}));

    // Neither level exists yet, so unpacking has to create the target folder itself.
    const QString out = dir.filePath(QStringLiteral("out/nested"));
    const Result<> result = zip_archive::extractFile(zip, out);
    ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
    EXPECT_EQ(readFile(out + QStringLiteral("/a.txt")), "alpha");
    EXPECT_EQ(readFile(out + QStringLiteral("/deep/b.bin")), QByteArray(200000, 'x'));

    const QString fromBytes = dir.filePath(QStringLiteral("bytes"));
    ASSERT_TRUE(zip_archive::extractData(readFile(zip), fromBytes).has_value());
    EXPECT_EQ(readFile(fromBytes + QStringLiteral("/a.txt")), "alpha");
}

TEST(ZipArchiveTest, TarRunsInTheTargetFolderWithAsciiNamesOnly) {
    struct Row {
        QString zip;
        QString target;
        QStringList arguments;  // empty: tar is not used
    };
    // The archive is named relative to the target, so a folder name outside ASCII that both share
    // drops out: from /u/Zoë/agent it is ../agent.zip. The last two rows keep such a name, one in
    // the archive's own file name, the other because the way from /v/out leads back through Zoë,
    // and so get no call.
    const std::vector<Row> rows = {
        {QStringLiteral("/u/Zoë/agent.zip"),
         QStringLiteral("/u/Zoë/agent"),
         {QStringLiteral("-xf"), QStringLiteral("../agent.zip"), QStringLiteral("-C"),
          QStringLiteral(".")}},
        {QStringLiteral("/u/张三/a/b.zip"),
         QStringLiteral("/u/张三/a"),
         {QStringLiteral("-xf"), QStringLiteral("b.zip"), QStringLiteral("-C"),
          QStringLiteral(".")}},
        {QStringLiteral("/u/A&B (x)/t.zip"),
         QStringLiteral("/u/A&B (x)/deep/er"),
         {QStringLiteral("-xf"), QStringLiteral("../../t.zip"), QStringLiteral("-C"),
          QStringLiteral(".")}},
        {QStringLiteral("/u/张三/代理.zip"), QStringLiteral("/u/张三/out"), {}},
        {QStringLiteral("/u/Zoë/a.zip"), QStringLiteral("/v/out"), {}},
    };
    for (const Row& row : rows) {
        const std::optional<zip_archive::TarCall> call = zip_archive::tarCall(row.zip, row.target);
        if (row.arguments.isEmpty()) {
            EXPECT_FALSE(call.has_value()) << row.zip.toStdString();
            continue;
        }
        ASSERT_TRUE(call.has_value()) << row.zip.toStdString();
        EXPECT_EQ(call->arguments, row.arguments) << row.zip.toStdString();
        // The "-C ." argument means the target only because tar is started there.
        EXPECT_EQ(call->workingDirectory, row.target);
    }
}

TEST(ZipArchiveTest, RefusesAZipSlipArchiveWithoutWritingAnything) {
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("payload"));
    writeFile(src, "owned");
    const QString zip = dir.filePath(QStringLiteral("slip.zip"));
    // create stores the climbing name as given, which lets the test build its own bad archive; the
    // refusal belongs to unpacking.
    ASSERT_TRUE(zip_archive::create(zip, {{src, QStringLiteral("good.txt")},
                                          {src, QStringLiteral("../../evil.txt")}})
                    .has_value());

    // Two levels deep, so ../../evil.txt would land directly in the temporary folder, where the
    // checks below look for it.
    const QString out = dir.filePath(QStringLiteral("a/b"));
    const Result<> result = zip_archive::extractFile(zip, out);
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.contains(QStringLiteral("evil.txt")));
    // good.txt comes first in the archive, so its absence shows that one bad name keeps the
    // harmless entries from being left behind too.
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/good.txt")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("evil.txt"))));
    EXPECT_FALSE(zip_archive::extractData(readFile(zip), out).has_value());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("evil.txt"))));
}

TEST(ZipArchiveTest, ReportsDamagedArchives) {
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("bad.zip"));
    // Begins with the signature of a zip entry, so looking at the first bytes alone would not
    // reject it.
    writeFile(zip, "PK\x03\x04 this is not really an archive");
    EXPECT_FALSE(zip_archive::extractFile(zip, dir.filePath(QStringLiteral("out"))).has_value());
    EXPECT_FALSE(
        zip_archive::extractData("garbage", dir.filePath(QStringLiteral("out"))).has_value());
    EXPECT_FALSE(zip_archive::extractFile(dir.filePath(QStringLiteral("missing.zip")),
                                          dir.filePath(QStringLiteral("out")))
                     .has_value());
    // Packing fails as well when a source file is missing.
    EXPECT_FALSE(
        zip_archive::create(zip, {{dir.filePath(QStringLiteral("missing")), QStringLiteral("m")}})
            .has_value());
}

TEST(Md5Test, DigestsFilesAsLowerCaseHex) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    writeFile(path, "hello");
    EXPECT_EQ(md5::ofBytes("hello"), QStringLiteral("5d41402abc4b2a76b9719d911017c592"));
    EXPECT_EQ(md5::ofFile(path).value(), QStringLiteral("5d41402abc4b2a76b9719d911017c592"));
    // Upper case and surrounding white space in the expected digest do not matter.
    EXPECT_TRUE(md5::fileMatches(path, QStringLiteral(" 5D41402ABC4B2A76B9719D911017C592\n")));
    EXPECT_FALSE(md5::fileMatches(path, QStringLiteral("00000000000000000000000000000000")));
    // A missing file is an error, not the digest of empty input.
    EXPECT_FALSE(md5::ofFile(dir.filePath(QStringLiteral("missing"))).has_value());
}

}  // namespace
