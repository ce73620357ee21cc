#include "widgets/file_dialog_selection.h"

#include "common/task_owner.h"

#include <QFileDialog>

QCoro::Task<QStringList> openForSelection(QFileDialog* dialog) {
    dialog->open();
    auto finishing = async::nextSignal(dialog, &QFileDialog::finished);
    // Not answered: the dialog is being destroyed with its window, touch nothing of it.
    if (const bool answered = co_await finishing; !answered) co_return QStringList();
    // Deleted only after its selection has been read: a dialog deleted on close may be
    // gone by the time the awaiting caller resumes.
    const QStringList chosen =
        dialog->result() == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    dialog->deleteLater();
    co_return chosen;
}
