/*
 * Keeps the whole text apart from the shown one: a new text or a resize runs elide(), which fits
 * the copy handed to QLabel to the current width. The width hint is measured on the whole text, so
 * a label once cut still asks for its full width.
 */
#include "mounts/elided_label.h"

#include <QFontMetrics>

namespace kestrovan {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // Ignored lets a layout make the label narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Paths come from the daemon: shown as they are, never as markup.
    setTextFormat(Qt::PlainText);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    m_fullText = text;
    setToolTip(text);
    elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3,
            QLabel::sizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_fullText) + 2, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    const int room = contentsRect().width();
    QLabel::setText(room <= 0 ? m_fullText
                              : fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, room));
}

}  // namespace kestrovan
