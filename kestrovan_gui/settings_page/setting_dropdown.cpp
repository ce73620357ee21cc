/*
 * Maps between the strings a setting stores and the texts its combo box shows. Each entry keeps
 * its value as item data, and reading, selecting and reporting a pick go through that data, not
 * the position. A selection set by code is silent, so a caller can refresh the row from its store
 * without starting a write.
 */
#include "settings_page/setting_dropdown.h"

#include "settings_page/setting_field.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace kestrovan {

SettingDropdown::SettingDropdown(const QString& label, std::function<void(const QString&)> onPicked,
                                 QWidget* parent)
    : QWidget(parent), m_onPicked(std::move(onPicked)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(settingLabel(label, this), 1);
    m_box = new QComboBox(this);
    m_box->setFixedWidth(SettingField::kControlWidth);
    m_box->setMinimumHeight(36);
    m_box->setCursor(Qt::PointingHandCursor);
    QFont font = m_box->font();
    font.setPixelSize(15);
    m_box->setFont(font);
    row->addWidget(m_box);
    connect(m_box, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && m_onPicked) m_onPicked(m_box->itemData(index).toString());
    });
}

void SettingDropdown::setEntries(const Entries& entries) {
    // Read before clear() drops the selection. If "b" was shown and the new entries are "a" and
    // "c", the lookup gives -1 and nothing is selected.
    const std::optional<QString> shown = value();
    const QSignalBlocker quiet(m_box);
    m_box->clear();
    for (const auto& [entry, text] : entries) m_box->addItem(text, entry);
    // Also undoes the automatic selection of the first item added to an empty combo box.
    setValue(shown);
}

void SettingDropdown::setValue(const std::optional<QString>& value) {
    const QSignalBlocker quiet(m_box);
    m_box->setCurrentIndex(value ? m_box->findData(*value) : -1);
}

std::optional<QString> SettingDropdown::value() const {
    if (m_box->currentIndex() < 0) return std::nullopt;
    return m_box->currentData().toString();
}

}  // namespace kestrovan
