#pragma once

#include "utils/log_entry.h"

#include <QWidget>

class PanelDialog;
class QAbstractButton;
class QPlainTextEdit;

// One record of the logs tab shown whole: its level and time over its whole message,
// wrapped, in a read-only text the user can select and copy (a server reply of many
// kilobytes, a block of the agent's log of a million characters). The list's rows show
// only the start of a message.
class LogRecordPanel : public QWidget {
    Q_OBJECT
public:
    static inline const QString kDialogName = QStringLiteral("logRecord");

    LogRecordPanel(const LogEntry& entry, QSize size, QWidget* parent = nullptr);

    // Shows `entry` over the window of `context`; null when there is no window.
    static PanelDialog* open(QWidget* context, const LogEntry& entry);
    // The panel of the record dialog that is open, or null.
    static LogRecordPanel* current();

    QPlainTextEdit* text() const { return _text; }
    QAbstractButton* closeButton() const { return _close; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPlainTextEdit* _text;
    QAbstractButton* _close;
};
