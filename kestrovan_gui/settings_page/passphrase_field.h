#pragma once

// The "Authentication passphrase" row: a masked field that always starts empty (the
// stored passphrase is never shown), save/discard while there is something to save:
// typed text, or the focus in the field while a passphrase is set (saving then sends
// an empty passphrase). The flag is worked out 100 ms after each change of the text
// or the focus, each check from the state at its own time.

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class ClockTimer;
class QLineEdit;

namespace kestrovan {

class SettingField;

class PassphraseField : public QWidget {
    Q_OBJECT

public:
    PassphraseField(bool passphraseSet, std::function<void(const QString&)> onSave,
                    QWidget* parent = nullptr);
    ~PassphraseField() override;

    void setPassphraseSet(bool set);
    QLineEdit* editor() const { return m_edit; }
    SettingField* row() const { return m_row; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleCheck();

    bool m_passphraseSet;
    std::function<void(const QString&)> m_onSave;
    SettingField* m_row = nullptr;
    QLineEdit* m_edit = nullptr;
    std::vector<std::unique_ptr<ClockTimer>> m_checks;
};

}  // namespace kestrovan
