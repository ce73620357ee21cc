#pragma once

// The byte-size control of the memory and disk: its label, a number typed in the unit
// chosen beside it, a slider on the byte scale, the sizes of the range's ends, and a
// warning while the value is above what the host has. The value (bytes, or none) is
// a form field: `reset` restores the initial value, `save` hands the value clamped to
// the range to the save callback.

#include "size_controls/size_scale.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace kestrovan {

class MappingSlider;

struct MemorySliderLimits {
    qint64 min = 0;
    qint64 max = 0;
    qint64 sysMax = 0;
    bool enabled = true;
};

class MemorySlider : public QWidget {
    Q_OBJECT

public:
    // Gives the human-readable text of a size for the range's ends.
    using SizeText = std::function<QString(qint64)>;

    MemorySlider(const QString& label, std::optional<qint64> initialValue,
                 MemorySliderLimits limits, SizeText sizeText, std::function<void(qint64)> onSaved,
                 QWidget* parent = nullptr);

    void setLimits(MemorySliderLimits limits);
    const MemorySliderLimits& limits() const { return m_limits; }
    std::optional<qint64> value() const { return m_value; }
    void reset();
    void save();

    QLineEdit* numberField() const { return m_number; }
    QComboBox* unitMenu() const { return m_unit; }
    MappingSlider* slider() const { return m_slider; }
    // The over-provisioning line, hidden while the value is within the host's size.
    QLabel* warning() const { return m_warning; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qint64 clamped(qint64 bytes) const;
    const SizeUnit& unit() const;
    void setValue(std::optional<qint64> value);
    void showNumber(qint64 bytes);
    void typed(const QString& text);
    void refresh();

    QString m_label;
    std::optional<qint64> m_initial;
    std::optional<qint64> m_value;
    MemorySliderLimits m_limits;
    SizeText m_sizeText;
    std::function<void(qint64)> m_onSaved;
    QString m_acceptedText;
    QLineEdit* m_number = nullptr;
    QComboBox* m_unit = nullptr;
    MappingSlider* m_slider = nullptr;
    QLabel* m_minText = nullptr;
    QLabel* m_maxText = nullptr;
    QLabel* m_warning = nullptr;
};

}  // namespace kestrovan
