/*
 * Styles a label as a link and turns a left-button release into `clicked`.
 */
#include "widgets/update_link_label.h"

#include "styles/app_colors.h"
#include "styles/app_text_styles.h"

#include <QMouseEvent>

UpdateLinkLabel::UpdateLinkLabel(QWidget* parent) : QLabel(parent) {
    TextStyle style = AppTextStyles::textStyle12white.withColor(AppColors::accent);
    style.underline = true;
    style.underlineColor = AppColors::accent;
    style.applyTo(this);
    setCursor(Qt::PointingHandCursor);
}

void UpdateLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A release after dragging off the label emits nothing, so a press can still be taken back.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}
