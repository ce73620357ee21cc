#pragma once

#include <QString>

#include <memory>

class QMessageBox;

// When the client's own folder cannot be had (platform/own_folder.h) it starts nothing:
// what it would write, run or load from there is refused as a whole. The language choice
// is stored in that folder, so the message is given in both languages.

// The message: English, then Chinese, each with `reason` (which names the level refused).
QString ownFolderRefusalText(const QString& reason);

// The dialog that shows the message, with its one button that closes it.
std::unique_ptr<QMessageBox> ownFolderRefusalBox(const QString& reason);

// Prints the message to the console (the plain-text log lies in the folder refused) and
// shows it in a modal dialog until it is closed.
void showOwnFolderRefusal(const QString& reason);
