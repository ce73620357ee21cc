/*
 * Asks for a directory through openForSelection and returns the native path of a storage folder
 * inside it, while a static flag shared by all callers turns away a second request.
 */
#include "widgets/folder_picker.h"

#include "widgets/file_dialog_selection.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

QCoro::Task<QString> FolderPicker::selectFolder(QWidget* context) {
    static bool pickerOpen = false;
    if (pickerOpen) co_return QString();
    pickerOpen = true;
    auto* dialog = new QFileDialog(context ? context->window() : QApplication::activeWindow());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    auto selecting = openForSelection(dialog);
    const QStringList selected = co_await std::move(selecting);
    // Cleared before the result is looked at, so a cancelled picker frees the flag too.
    pickerOpen = false;
    if (selected.isEmpty()) co_return QString();
    const QFileInfo picked(selected.constFirst());
    // canonicalFilePath is empty for a path that does not exist; the absolute path then stands in.
    const QString resolved = picked.canonicalFilePath().isEmpty() ? picked.absoluteFilePath()
                                                                  : picked.canonicalFilePath();
    co_return QDir::toNativeSeparators(QDir(resolved).filePath(QStringLiteral("zeltoStorage")));
}
