#include "widgets/file_dialog_selection.h"

#include "common/task_owner.h"

#include <QFileDialog>
#include <QPointer>

QCoro::Task<QStringList> openForSelection(QFileDialog* opened) {
    // Deleted only after its selection has been read: a dialog deleted on close may be
    // gone by the time the awaiting caller resumes.
    QPointer<QFileDialog> dialog(opened);
    dialog->open();
    auto finishing = async::nextSignal(dialog.data(), &QFileDialog::finished);
    const bool answered = co_await finishing;
    QStringList chosen;
    if (answered && dialog && dialog->result() == QDialog::Accepted)
        chosen = dialog->selectedFiles();
    if (dialog) dialog->deleteLater();
    co_return chosen;
}
