#pragma once

// The word-wrapped text of a notification, plain or rich, in at most ten lines: a
// longer text (a full daemon error, a host-key refusal) is cut at the end of its
// tenth line with an ellipsis, so one card never grows the stack to the window's
// height. The cut follows the label's width.

#include <QLabel>

namespace kestrovan {

class NotificationText : public QLabel {
    Q_OBJECT

public:
    static constexpr int kMaxLines = 10;

    explicit NotificationText(Qt::TextFormat format = Qt::PlainText, QWidget* parent = nullptr);

    // The whole text; `text()` is what is shown.
    const QString& fullText() const { return m_fullText; }
    void setFullText(const QString& text);
    // Changes the format of the text that follows.
    void setFullText(const QString& text, Qt::TextFormat format);

    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void cut();

    QString m_fullText;
    int m_cutWidth = -1;
};

// `text` as laid out `width` pixels wide in `font`: itself when it takes at most
// `maxLines` lines, else its first `maxLines` lines with the last ending in "…"
// (rich text comes back as rich text).
QString capLines(const QString& text, Qt::TextFormat format, const QFont& font, int width,
                 int maxLines);

}  // namespace kestrovan
