/*
 * Builds a dark panel with one log record's full text and shows it in a dialog, one at a time.
 * `open` finishes the dialog shown before, sizes the new panel to the window and remembers its
 * dialog in a function-level static, which `current` reads back. That static is a guarded pointer,
 * so a destroyed dialog reads as null.
 */
#include "page/setting/log_record_panel.h"

#include "page/setting/log_record_delegate.h"
#include "styles/app_text_styles.h"
#include "styles/app_theme.h"
#include "widgets/close_cross_button.h"
#include "widgets/panel_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QPointer<PanelDialog>& shownLogPanel() {
    static QPointer<PanelDialog> dialog;
    return dialog;
}

}  // namespace

LogRecordPanel::LogRecordPanel(const LogEntry& entry, QSize size, QWidget* parent)
    : QWidget(parent),
      _text(new QPlainTextEdit(this)),
      _close(PanelDialog::closeMark(this, 18, QStringLiteral("logRecordClose"))) {
    AppTheme::makeDarkPanel(this, QStringLiteral("logRecordPanel"));
    setFixedSize(size);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 24);
    column->setSpacing(14);

    auto* bar = new QHBoxLayout;
    auto* title = new QLabel(entry.level + QStringLiteral(" - ") + entry.ts, this);
    title->setObjectName(QStringLiteral("logRecordTitle"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    AppTextStyles::textStyle12white.withSize(14)
        .withWeight(600)
        .withColor(LogRecordDelegate::levelColor(entry.level))
        .applyTo(title);
    bar->addWidget(title, 1);
    bar->addWidget(_close, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(bar);

    _text->setObjectName(QStringLiteral("logRecordText"));
    _text->setReadOnly(true);
    // Must follow setReadOnly, which sets these flags itself and would drop selection by keyboard.
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks inside a word too long for the line, so unbroken data wraps instead of running off to
    // the side.
    _text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _text->setFrameShape(QFrame::NoFrame);
    _text->setFont(AppTextStyles::textStyle12white.font());
    _text->setStyleSheet(
        QStringLiteral(
            "QPlainTextEdit { background: #111111; color: #B4B4B4; border-radius: 8px;"
            " padding: 8px; selection-background-color: #3A5A80; selection-color: white; }") +
        LogRecordDelegate::scrollBarStyle());
    // Set as plain text, so markup inside a message shows literally.
    _text->setPlainText(entry.msg);
    column->addWidget(_text, 1);
}

void LogRecordPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (PanelDialog* dialog = PanelDialog::of(this)) dialog->finish();
        // Escape ends here even when the panel stands in no dialog; other keys go on to QWidget.
        return;
    }
    QWidget::keyPressEvent(event);
}

PanelDialog* LogRecordPanel::open(QWidget* context, const LogEntry& entry) {
    if (shownLogPanel()) shownLogPanel()->finish();
    QWidget* host = context ? context->window() : nullptr;
    const QSize room = host ? host->size() - QSize(160, 120) : QSize(900, 560);
    // A 1000 by 700 window gives 840 by 580. One of 500 by 400 leaves 340 by 280, raised to 420 by
    // 300, so the panel may then nearly fill it.
    const QSize size(qBound(420, room.width(), 960), qBound(300, room.height(), 640));
    // `entry` is captured by reference, so the builder must run while the caller's record is
    // alive.
    PanelDialog* dialog = PanelDialog::open(context, kDialogName, [&entry, size](QWidget* parent) {
        return new LogRecordPanel(entry, size, parent);
    });
    shownLogPanel() = dialog;
    // Focus in the text lets the keyboard scroll and select at once.
    if (dialog) dialog->panel()->findChild<QPlainTextEdit*>()->setFocus();
    return dialog;
}

LogRecordPanel* LogRecordPanel::current() {
    PanelDialog* dialog = shownLogPanel();
    // A dialog that is hidden but not yet destroyed is still held by the pointer, so visibility is
    // checked too.
    return dialog && dialog->isVisible() ? qobject_cast<LogRecordPanel*>(dialog->panel()) : nullptr;
}
