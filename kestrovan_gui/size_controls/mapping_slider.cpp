/*
 * Translates between 64-bit sizes and the int positions of a QSlider, emitting bytesChanged only
 * for moves made with signals unblocked.
 */
#include "size_controls/mapping_slider.h"

#include "size_controls/size_scale.h"

namespace kestrovan {

MappingSlider::MappingSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("mapping-slider"));
    setSingleStep(1);
    setPageStep(1);
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        // Only the user's moves hand a size on; showing a value is quiet.
        if (signalsBlocked()) return;
        Q_EMIT bytesChanged(nonLinearInverseMapping(position));
    });
}

void MappingSlider::setRange(qint64 min, qint64 max) {
    const SliderRange range = mappingRange(min, max);
    // Setting the range can push the position inside it, which must not be reported as a user's
    // move.
    const QSignalBlocker quiet(this);
    QSlider::setRange(range.lowest, range.highest);
}

void MappingSlider::showValue(qint64 bytes) {
    const QSignalBlocker quiet(this);
    setValue(nonLinearMapping(bytes));
}

// Gives the grid size of the position, which can be below the size passed to showValue.
qint64 MappingSlider::bytes() const { return nonLinearInverseMapping(value()); }

}  // namespace kestrovan
