#include "widgets/image_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include <qcoro/qcorosignal.h>

QCoro::Task<QString> ImagePicker::pickImage(QWidget* context) {
    QWidget* owner = context ? context->window() : QApplication::activeWindow();
    // Deleted only after its selection has been read: a dialog deleted on close may be
    // gone by the time the awaiting caller resumes.
    QPointer<QFileDialog> dialog = new QFileDialog(owner);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg)"));
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    QString chosen;
    if (result == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst();
    if (dialog) dialog->deleteLater();
    co_return chosen;
}
