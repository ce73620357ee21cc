#include "vm_details/disable_section.h"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

namespace kestrovan {

DisableSection::DisableSection(std::shared_ptr<ActiveEditPageCell> activeEdit,
                               std::set<ActiveEditPage> usableFor, QWidget* section,
                               QWidget* parent)
    : QWidget(parent),
      m_activeEdit(std::move(activeEdit)),
      m_usableFor(std::move(usableFor)),
      m_section(section) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(section);
    // A cover over the section that takes every pointer event while it is locked.
    m_cover = new QWidget(this);
    m_cover->setObjectName(QStringLiteral("disable-section-cover"));
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    connect(m_activeEdit.get(), &CellBase::changed, this, &DisableSection::refresh);
    refresh();
}

bool DisableSection::usable() const {
    const ActiveEditPage active = m_activeEdit->get();
    return active == ActiveEditPage::None || m_usableFor.count(active) > 0;
}

void DisableSection::refresh() {
    const bool on = usable();
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(on ? 1.0 : 0.5);
    m_cover->setVisible(!on);
    m_cover->raise();
}

void DisableSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_cover->setGeometry(rect());
}

}  // namespace kestrovan
