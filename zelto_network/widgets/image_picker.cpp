/*
 * Runs a file dialog limited to one existing picture through openForSelection and hands back the
 * first selected path, checking for an empty selection before it reads one.
 */
#include "widgets/image_picker.h"

#include "widgets/file_dialog_selection.h"

#include <QApplication>
#include <QFileDialog>

QCoro::Task<QString> ImagePicker::pickImage(QWidget* context) {
    auto* dialog = new QFileDialog(context ? context->window() : QApplication::activeWindow());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg)"));
    auto selecting = openForSelection(dialog);
    const QStringList chosen = co_await std::move(selecting);
    co_return chosen.isEmpty() ? QString() : chosen.constFirst();
}
