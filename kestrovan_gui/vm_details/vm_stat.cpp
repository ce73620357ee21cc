#include "vm_details/vm_stat.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace kestrovan {

VmStat::VmStat(const QString& label, QWidget* child, int width, int height, QWidget* parent)
    : QWidget(parent), m_child(child) {
    setObjectName(QStringLiteral("vm-stat-") + label);
    // The text scale: the application font against the 14-pixel base of the layout.
    const QFont base = QApplication::font();
    const double scale = base.pixelSize() > 0 ? std::max(1.0, base.pixelSize() / 14.0) : 1.0;
    setFixedSize(int(width * scale), int(height * scale));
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

}  // namespace kestrovan
