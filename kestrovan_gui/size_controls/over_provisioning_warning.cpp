/*
 * Builds the warning as a single rich-text label owned by the given parent, which the size
 * controls show or hide.
 */
#include "size_controls/over_provisioning_warning.h"

#include <QLabel>

namespace kestrovan {

namespace {

constexpr int kSpaceAbove = 25;

}  // namespace

QLabel* overProvisioningWarning(const QString& what, QWidget* parent) {
    auto* line = new QLabel(
        QStringLiteral("<span style=\"color:#F5A623;\">\u26A0</span> Over-provisioning of ") +
            what.toHtmlEscaped(),
        parent);
    line->setObjectName(QStringLiteral("over-provisioning"));
    // Rich text is needed for the coloured sign, and is why the inserted word is escaped.
    line->setTextFormat(Qt::RichText);
    line->setContentsMargins(0, kSpaceAbove, 0, 0);
    return line;
}

}  // namespace kestrovan
