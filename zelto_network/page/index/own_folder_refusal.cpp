/*
 * Composes the refusal in both languages from the translation tables and shows it in a blocking
 * message box, which the caller owns through a unique_ptr.
 */
#include "page/index/own_folder_refusal.h"

#include "l10n/translation.h"
#include "utils/console.h"

#include <QMessageBox>

#include <qcoro/qcorotask.h>

QString ownFolderRefusalText(const QString& reason) {
    Translation& translation = Translation::instance();
    // The refusal can come before anything loaded the translations. Waiting here keeps the
    // function synchronous, and tables already loaded are used as they are.
    if (translation.tables().isEmpty()) QCoro::waitFor(translation.loadTranslations());
    QStringList texts;
    for (const AppLocale& locale : {AppLocale::enUS(), AppLocale::zhCN()}) {
        texts << Translation::lookup(translation.tables(), locale,
                                     QStringLiteral("own_folder_refused"))
                     .arg(reason);
    }
    return texts.join(QStringLiteral("\n\n"));
}

std::unique_ptr<QMessageBox> ownFolderRefusalBox(const QString& reason) {
    return std::make_unique<QMessageBox>(QMessageBox::Critical, QStringLiteral("Zelto Network"),
                                         ownFolderRefusalText(reason), QMessageBox::Ok);
}

void showOwnFolderRefusal(const QString& reason) {
    const std::unique_ptr<QMessageBox> box = ownFolderRefusalBox(reason);
    // Printed before exec(), which returns only once the dialog is closed.
    printToConsole(box->text());
    box->exec();
}
