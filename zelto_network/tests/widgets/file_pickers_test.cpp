// The folder and picture pickers: each is modal to the window that asked, gives what was
// chosen, and ends with nothing when that window goes before it is answered, so a later
// pick opens a picker again.

#include "widgets/folder_picker.h"
#include "widgets/image_picker.h"

#include "support/task_probe.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testing_support::TaskProbe;
using testing_support::waitUntil;

QFileDialog* openPicker(QWidget* window) {
    QFileDialog* found = nullptr;
    waitUntil([&] {
        found = window->findChild<QFileDialog*>();
        return found != nullptr && found->isVisible();
    });
    return found;
}

// Starts a pick from a window, then closes the window with the picker still open.
void expectNothingWhenTheWindowGoes(QCoro::Task<QString> (*pick)(QWidget*)) {
    auto window = std::make_unique<QWidget>();
    window->show();
    TaskProbe<QString> abandoned(pick(window.get()));
    ASSERT_NE(openPicker(window.get()), nullptr);
    window.reset();
    ASSERT_TRUE(abandoned.waitDone());
    EXPECT_EQ(abandoned.value(), QString());
}

TEST(FilePickers, AWindowGoingEndsItsPickerAndTheNextPickOpensANewOne) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    expectNothingWhenTheWindowGoes(&FolderPicker::selectFolder);

    auto window = std::make_unique<QWidget>();
    window->show();
    TaskProbe<QString> picked(FolderPicker::selectFolder(window.get()));
    QFileDialog* picker = openPicker(window.get());
    ASSERT_NE(picker, nullptr);
    picker->setDirectory(folder.path());
    picker->selectFile(folder.path());
    static_cast<QDialog*>(picker)->done(QDialog::Accepted);
    ASSERT_TRUE(picked.waitDone());
    EXPECT_EQ(
        picked.value(),
        QDir::toNativeSeparators(
            QDir(QDir(folder.path()).canonicalPath()).filePath(QStringLiteral("zeltoStorage"))));
}

TEST(FilePickers, APicturePickerWhoseWindowGoesGivesNothing) {
    expectNothingWhenTheWindowGoes(&ImagePicker::pickImage);
}

}  // namespace
