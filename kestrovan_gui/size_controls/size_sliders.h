#pragma once

// The memory and disk controls over the host's facts: memory up to the larger of the
// host's memory and the initial size, warned above the host's memory; disk up to the
// larger of the free space and the initial size, warned above the free space, and
// disabled (with the tooltip "Disk size cannot be decreased") when there is no room
// to grow. Until the facts arrive the host counts as the minimum.

#include "daemon_info.h"
#include "size_controls/memory_slider.h"

namespace kestrovan {

class RamSlider : public MemorySlider {
    Q_OBJECT

public:
    RamSlider(ProviderContainer& container, std::optional<qint64> initialValue, qint64 min,
              SizeText sizeText, std::function<void(qint64)> onSaved, QWidget* parent = nullptr);

    static MemorySliderLimits limitsFor(std::optional<DaemonInfoReply> host,
                                        std::optional<qint64> initialValue, qint64 min);
};

class DiskSlider : public MemorySlider {
    Q_OBJECT

public:
    static inline const QString kCannotDecrease = QStringLiteral("Disk size cannot be decreased");

    DiskSlider(ProviderContainer& container, std::optional<qint64> initialValue, qint64 min,
               SizeText sizeText, std::function<void(qint64)> onSaved, QWidget* parent = nullptr);

    static MemorySliderLimits limitsFor(std::optional<DaemonInfoReply> host,
                                        std::optional<qint64> initialValue, qint64 min);

private:
    void apply(MemorySliderLimits limits);
};

}  // namespace kestrovan
