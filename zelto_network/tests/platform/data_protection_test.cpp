/*
 * Seals texts with platform::protectForUser and opens them with unprotectForUser, checking both
 * the results and the key file that sealing creates on disk. The tests read, delete or overwrite
 * that file between calls, so the order of steps decides which key a blob belongs to. A failed
 * opening shows as an empty optional, which differs from a successfully opened empty text.
 */
#include "platform/data_protection.h"
#include "support/temp_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>

namespace {

class DataProtection : public ::testing::Test {
protected:
    QString keyFile() const {
        return QDir(temp.userConfig()).filePath("zelto_network/data-protection.key");
    }
    // GoogleTest builds a new fixture for each test, so every test has its own TempFolders object.
    TempFolders temp;
};

TEST_F(DataProtection, SealedBytesOpenAgainAndNeverShowThePlainText) {
    // The last row passes its length because it begins with a null character, which would
    // otherwise end the text at once.
    const std::string rows[] = {"",
                                "k",
                                "0123456789abcdef0123456789abcdef-bind-key",
                                "密钥 🔑",
                                std::string(5000, 'x'),
                                std::string("\0\x01\xff", 3)};
    for (const std::string& plain : rows) {
        const auto sealed = platform::protectForUser(plain);
        ASSERT_TRUE(sealed) << plain;
        // Very short texts are not searched for: an empty one is found in any string, and one to
        // three bytes could turn up in sealed data by chance.
        if (plain.size() > 3) {
            EXPECT_EQ(sealed->find(plain), std::string::npos) << plain;
        }
        EXPECT_EQ(platform::unprotectForUser(*sealed), plain);
    }
}

TEST_F(DataProtection, EachSealIsFresh) {
    const auto first = platform::protectForUser("same key");
    const auto second = platform::protectForUser("same key");
    ASSERT_TRUE(first && second);
    // Equal texts give different blobs, so comparing blobs cannot tell whether their contents
    // match.
    EXPECT_NE(*first, *second);
}

TEST_F(DataProtection, TheUsersKeyIsMadeOnceAndOnlyTheUserMayReadIt) {
    ASSERT_TRUE(platform::protectForUser("a"));
    const QFileInfo key(keyFile());
    ASSERT_TRUE(key.exists());
    EXPECT_EQ(key.size(), 32);
    // Masks out the owner's read and write bits; whatever remains would be a right for the group
    // or others, or a right to execute.
    EXPECT_EQ(key.permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              0);
    const QFileInfo folder(key.absolutePath());
    EXPECT_EQ(folder.permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther | QFile::WriteOther),
              0);

    QFile file(keyFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // A second seal must reuse the stored key, since replacing it would leave earlier blobs
    // closed.
    ASSERT_TRUE(platform::protectForUser("b"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(DataProtection, DamagedBlobsDoNotOpen) {
    const auto sealed = platform::protectForUser("bind-key-value");
    ASSERT_TRUE(sealed);
    struct Row {
        const char* what;
        std::size_t at;
    };
    // One position for each named part of the blob; the last is counted from the end because the
    // tag closes it.
    const Row flips[] = {
        {"magic", 0}, {"nonce", 5}, {"ciphertext", 20}, {"tag", sealed->size() - 1}};
    for (const Row& row : flips) {
        std::string damaged = *sealed;
        // Flipping the lowest bit always changes the byte, whatever its value was.
        damaged[row.at] = static_cast<char>(damaged[row.at] ^ 0x01);
        EXPECT_FALSE(platform::unprotectForUser(damaged)) << row.what;
    }
    EXPECT_FALSE(platform::unprotectForUser(sealed->substr(0, sealed->size() - 1))) << "truncated";
    EXPECT_FALSE(platform::unprotectForUser("")) << "empty";
    EXPECT_FALSE(platform::unprotectForUser("bind-key-value")) << "plain text";
}

TEST_F(DataProtection, BlobsOfAnotherUsersKeyDoNotOpen) {
    const auto sealed = platform::protectForUser("bind-key-value");
    ASSERT_TRUE(sealed);
    // With the file gone, the next seal has to make another key, and the old blob must then fail
    // even though it is undamaged.
    ASSERT_TRUE(QFile::remove(keyFile()));
    ASSERT_TRUE(platform::protectForUser("makes a new key"));
    EXPECT_FALSE(platform::unprotectForUser(*sealed));
}

TEST_F(DataProtection, ADamagedKeyIsReplacedAndWhatItSealedStaysClosed) {
    const auto sealed = platform::protectForUser("bind-key-value");
    ASSERT_TRUE(sealed);
    // Five bytes stand where 32 are expected. Opening is tried first, while the damaged key is
    // still in place; the seal after it writes a full key, which the final size check confirms.
    TempFolders::writeFile(temp.userConfig(), "zelto_network/data-protection.key", "short");
    EXPECT_FALSE(platform::unprotectForUser(*sealed));
    const auto resealed = platform::protectForUser("bind-key-value");
    ASSERT_TRUE(resealed);
    EXPECT_EQ(platform::unprotectForUser(*resealed), "bind-key-value");
    EXPECT_EQ(QFileInfo(keyFile()).size(), 32);
}

}  // namespace
