/*
 * Cuts a text to a number of laid-out lines: a scratch QTextDocument shows where the last allowed
 * line ends, and characters are dropped until an ellipsis fits there. The label cuts from
 * m_fullText each time, so widening it brings words back. m_cutWidth is the label's width at the
 * last cut and lets a resize that changes only the height skip the work. heightForWidth makes the
 * same cut for a width the label may not have yet.
 */
#include "notifications/notification_text.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace kestrovan {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// A document laid out as the label lays out its text.
void layOut(QTextDocument& document, const QString& text, Qt::TextFormat format, const QFont& font,
            int width) {
    document.setDefaultFont(font);
    // A document has a margin by default, which would narrow the lines and move the breaks.
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(option);
    if (format == Qt::RichText)
        document.setHtml(text);
    else
        document.setPlainText(text);
    document.setTextWidth(width);
    // The lines exist once the document is laid out; its size lays it out.
    document.size();
}

// The document position where line `lines` (counted from 1) ends, when the text goes
// on past it.
std::optional<int> endOfLine(const QTextDocument& document, int lines) {
    int seen = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            if (++seen < lines) continue;
            const bool more = i + 1 < layout->lineCount() || block.next().isValid();
            if (!more) return std::nullopt;
            const QTextLine line = layout->lineAt(i);
            // The line's start is relative to its block, so the block's own position is added.
            return block.position() + line.textStart() + line.textLength();
        }
    }
    return std::nullopt;
}

int lineCount(const QTextDocument& document) {
    document.size();
    int lines = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines += block.layout()->lineCount();
    return lines;
}

}  // namespace

QString capLines(const QString& text, Qt::TextFormat format, const QFont& font, int width,
                 int maxLines) {
    // Without any room for text nothing can be measured, so the text stays whole.
    if (width <= 0) return text;
    QTextDocument document;
    layOut(document, text, format, font, width);
    const std::optional<int> end = endOfLine(document, maxLines);
    if (!end) return text;
    QTextCursor cursor(&document);
    cursor.setPosition(*end);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // Room for the ellipsis on the last line: drop characters until it fits there.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(kEllipsis);
    // Each round steps back over the ellipsis, deletes the character before it and returns to the
    // end. Position 1 means that only the ellipsis is left, which ends the loop even if the text
    // never fits.
    while (lineCount(document) > maxLines && cursor.position() > 1) {
        cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, kEllipsis.size());
        cursor.deletePreviousChar();
        cursor.movePosition(QTextCursor::End);
    }
    if (format == Qt::RichText) return document.toHtml();
    // The raw text keeps no-break spaces, which the plain form would turn into blanks.
    return document.toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

NotificationText::NotificationText(Qt::TextFormat format, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("notification-text"));
    setTextFormat(format);
    setWordWrap(true);
}

void NotificationText::setFullText(const QString& text) {
    m_fullText = text;
    m_cutWidth = -1;
    cut();
}

void NotificationText::setFullText(const QString& text, Qt::TextFormat format) {
    // Set first, because the cut lays the text out in the current format.
    setTextFormat(format);
    setFullText(text);
}

int NotificationText::heightForWidth(int width) const {
    const int inner = width - 2 * margin() - contentsMargins().left() - contentsMargins().right();
    QTextDocument document;
    layOut(document, capLines(m_fullText, textFormat(), font(), inner, kMaxLines), textFormat(),
           font(), inner);
    return int(std::ceil(document.size().height())) + 2 * margin() + contentsMargins().top() +
           contentsMargins().bottom();
}

void NotificationText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (event->size().width() != m_cutWidth) cut();
}

void NotificationText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Another font breaks the lines elsewhere even at the same width.
    if (event->type() == QEvent::FontChange) cut();
}

void NotificationText::cut() {
    const int width = contentsRect().width() - 2 * margin();
    // The whole width, margins included, because resizeEvent compares it with the size of its
    // event.
    m_cutWidth = this->width();
    setText(capLines(m_fullText, textFormat(), font(), width, kMaxLines));
}

}  // namespace kestrovan
