/*
 * Asks before a deletion and gives the answer through a callback. ask() creates the dialog, opens
 * it and returns without waiting; the action button later runs the callback and accepts, while the
 * other button rejects without running it.
 */
#include "actions/delete_instance_dialog.h"

#include <QLabel>
#include <QPushButton>

namespace kestrovan {

namespace {

QString body(bool multiple) {
    return QStringLiteral("You won't be able to recover ") +
           (multiple ? QStringLiteral("these instances") : QStringLiteral("this instance")) + u'.';
}

QLabel* bodyLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("delete-instance-body"));
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(16);
    label->setFont(font);
    return label;
}

}  // namespace

DeleteInstanceDialog::DeleteInstanceDialog(std::function<void()> onDelete, bool multiple,
                                           QWidget* parent)
    : ConfirmationDialog(
          {QStringLiteral("Delete instance") + (multiple ? QStringLiteral("s") : QString()),
           QStringLiteral("Delete"), QStringLiteral("Cancel"), kWidth},
          bodyLabel(body(multiple)), {}, {}, parent),
      m_body(body(multiple)) {
    setObjectName(QStringLiteral("delete-instance-dialog"));
    connect(actionButton(), &QPushButton::clicked, this, [this, onDelete = std::move(onDelete)] {
        onDelete();
        accept();
    });
    connect(inactionButton(), &QPushButton::clicked, this, &QDialog::reject);
}

DeleteInstanceDialog* DeleteInstanceDialog::ask(std::function<void()> onDelete, bool multiple,
                                                QWidget* parent) {
    // The parent is the whole window, not the widget that asked, so the question stays open when a
    // page inside that window is deleted. `parent` must not be null, since window() is called on
    // it.
    auto* dialog = new DeleteInstanceDialog(std::move(onDelete), multiple, parent->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    // The pointer is good only until the dialog closes.
    return dialog;
}

}  // namespace kestrovan
