#include "vm_details/vm_stat.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace kestrovan {

VmStat::VmStat(const QString& label, QWidget* child, int width, int height, QWidget* parent)
    : QWidget(parent), m_child(child) {
    setObjectName(QStringLiteral("vm-stat-") + label);
    setFixedSize(int(width * textScale()), int(height * textScale()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_label = new QLabel(label, this);
    QFont small = m_label->font();
    small.setPixelSize(11);
    small.setBold(true);
    m_label->setFont(small);
    column->addWidget(m_label);
    child->setParent(this);
    column->addWidget(child, 1);
}

QString VmStat::label() const { return m_label->text(); }

double VmStat::textScale() {
    // The application font as drawn (a point size is turned into pixels by the screen's
    // resolution) against the 14-pixel base of the layout; never below 1.
    return std::max(1.0, QFontInfo(QApplication::font()).pixelSize() / 14.0);
}

}  // namespace kestrovan
