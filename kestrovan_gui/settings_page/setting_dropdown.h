#pragma once

// A labelled drop-down row of the settings page: the label filling the row and a list
// 260 pixels wide. `onPicked` runs for every pick of the user, also of the entry
// already shown; setting the entries or the value from the store reports nothing.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;

namespace kestrovan {

class SettingDropdown : public QWidget {
    Q_OBJECT

public:
    using Entries = std::vector<std::pair<QString, QString>>;  // value, shown text

    SettingDropdown(const QString& label, std::function<void(const QString&)> onPicked,
                    QWidget* parent = nullptr);

    void setEntries(const Entries& entries);
    // Nothing, or a value not among the entries, shows no selection.
    void setValue(const std::optional<QString>& value);
    std::optional<QString> value() const;
    QComboBox* comboBox() const { return m_box; }

private:
    std::function<void(const QString&)> m_onPicked;
    QComboBox* m_box = nullptr;
};

}  // namespace kestrovan
