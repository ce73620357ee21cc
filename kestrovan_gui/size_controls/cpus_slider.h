#pragma once

// The CPU count control: "CPUs" with a typed count, a slider from 1 to the larger of
// the host's cores and the initial count, the range's ends, and a warning while the
// count is above the host's cores. The value is a form field like MemorySlider's.

#include "daemon_info.h"
#include "providers.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QSlider;

namespace kestrovan {

class CpusSlider : public QWidget {
    Q_OBJECT

public:
    CpusSlider(ProviderContainer& container, std::optional<int> initialValue,
               std::function<void(std::optional<int>)> onSaved, QWidget* parent = nullptr);

    std::optional<int> value() const { return m_value; }
    int max() const { return m_max; }
    void reset();
    void save();

    QLineEdit* numberField() const { return m_number; }
    QSlider* slider() const { return m_slider; }
    QLabel* warning() const { return m_warning; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hostChanged();
    void setValue(std::optional<int> value);
    void typed(const QString& text);

    DaemonInfoCell& m_daemonInfo;
    std::optional<int> m_initial;
    std::optional<int> m_value;
    std::function<void(std::optional<int>)> m_onSaved;
    int m_host = 1;
    int m_max = 1;
    QString m_acceptedText;
    QLineEdit* m_number = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_maxText = nullptr;
    QLabel* m_warning = nullptr;
};

}  // namespace kestrovan
