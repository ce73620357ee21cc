#pragma once

// One row of the settings page: the label filling the row, while there is an unsaved
// change a save button (green check mark) and a discard button (red cross), then the
// input control in a box 260 pixels wide.

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace kestrovan {

class SettingField : public QWidget {
    Q_OBJECT

public:
    static constexpr int kControlWidth = 260;

    SettingField(const QString& label, std::function<void()> onSave,
                 std::function<void()> onDiscard, QWidget* control, QWidget* parent = nullptr);

    void setChanged(bool changed);
    bool changed() const { return m_changed; }
    QToolButton* saveButton() const { return m_save; }
    QToolButton* discardButton() const { return m_discard; }

private:
    bool m_changed = false;
    QToolButton* m_save = nullptr;
    QToolButton* m_discard = nullptr;
};

// A row label of the page (text size 16).
QLabel* settingLabel(const QString& text, QWidget* parent);

}  // namespace kestrovan
