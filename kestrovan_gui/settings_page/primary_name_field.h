#pragma once

// The "Primary instance name" row: a name field that takes only letters, digits and
// "-", the name rules' message under it, and save/discard while the text differs from
// the stored name. A new stored name replaces the text, dropping an unsaved edit.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace kestrovan {

class SettingField;

// The first rule the name breaks; an empty name is valid (no primary instance).
std::optional<QString> primaryNameError(const QString& name);

class PrimaryNameField : public QWidget {
    Q_OBJECT

public:
    PrimaryNameField(QString stored, std::function<void(const QString&)> onSave,
                     QWidget* parent = nullptr);

    void setStored(const QString& stored);
    QLineEdit* editor() const { return m_edit; }
    SettingField* row() const { return m_row; }
    // The rules' message shown under the field, if any.
    std::optional<QString> errorText() const;

private:
    void edited(const QString& text);
    void textChanged();
    bool check();

    QString m_stored;
    std::function<void(const QString&)> m_onSave;
    SettingField* m_row = nullptr;
    QLineEdit* m_edit = nullptr;
    QLabel* m_error = nullptr;
};

}  // namespace kestrovan
