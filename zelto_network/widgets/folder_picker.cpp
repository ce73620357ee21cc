#include "widgets/folder_picker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <qcoro/qcorosignal.h>

QCoro::Task<QString> FolderPicker::selectFolder() {
    static bool pickerOpen = false;
    if (pickerOpen) co_return QString();
    pickerOpen = true;
    // Deleted only after its selection has been read: a dialog deleted on close may be
    // gone by the time the awaiting caller resumes.
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    QString chosen;
    if (result == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty()) {
        const QFileInfo picked(dialog->selectedFiles().constFirst());
        const QString resolved = picked.canonicalFilePath().isEmpty() ? picked.absoluteFilePath()
                                                                      : picked.canonicalFilePath();
        chosen = QDir::toNativeSeparators(QDir(resolved).filePath(QStringLiteral("zeltoStorage")));
    }
    if (dialog) dialog->deleteLater();
    pickerOpen = false;
    co_return chosen;
}
