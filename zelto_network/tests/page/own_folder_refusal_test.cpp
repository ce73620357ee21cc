#include "page/index/own_folder_refusal.h"

#include <gtest/gtest.h>

namespace {

// The language choice lies in the folder refused: the message gives both, with the reason.
TEST(OwnFolderRefusal, BothLanguagesNameTheReason) {
    const QString reason = QStringLiteral("/data/com.example is refused (it is a link)");
    const QString text = ownFolderRefusalText(reason);
    EXPECT_TRUE(text.startsWith(QStringLiteral("The client cannot use its own folder")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("客户端无法使用其专属文件夹"))) << text.toStdString();
    EXPECT_EQ(text.count(reason), 2);
}

}  // namespace
