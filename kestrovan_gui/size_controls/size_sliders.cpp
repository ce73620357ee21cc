/*
 * Derives a MemorySlider's limits from the daemon's info, once for the base constructor and again
 * on each change of that info. The limitsFor functions are static because they run before the
 * object exists.
 */
#include "size_controls/size_sliders.h"

namespace kestrovan {

MemorySliderLimits RamSlider::limitsFor(std::optional<DaemonInfoReply> host,
                                        std::optional<qint64> initialValue, qint64 min) {
    const qint64 memory = host ? qint64(host->memory()) : min;
    // With 8 GiB in the host and an initial 16 GiB, the range reaches 16 GiB and the warning
    // starts above 8 GiB.
    return {min, std::max(memory, initialValue.value_or(min)), memory, true};
}

RamSlider::RamSlider(ProviderContainer& container, std::optional<qint64> initialValue, qint64 min,
                     SizeText sizeText, std::function<void(qint64)> onSaved, QWidget* parent)
    : MemorySlider(QStringLiteral("Memory"), initialValue,
                   limitsFor(daemonInfoReply(daemonInfoProvider(container)), initialValue, min),
                   std::move(sizeText), std::move(onSaved), parent) {
    DaemonInfoCell& info = daemonInfoProvider(container);
    connect(&info, &CellBase::changed, this, [this, &info, initialValue, min] {
        setLimits(limitsFor(daemonInfoReply(info), initialValue, min));
    });
}

MemorySliderLimits DiskSlider::limitsFor(std::optional<DaemonInfoReply> host,
                                         std::optional<qint64> initialValue, qint64 min) {
    const qint64 available = host ? qint64(host->available_space()) : min;
    const qint64 max = std::max(available, initialValue.value_or(0));
    // With a minimum and an initial size of 10 GiB, 5 GiB free gives a maximum of 10 GiB and
    // disables the control, while 20 GiB free enables it.
    return {min, max, available, min != max};
}

DiskSlider::DiskSlider(ProviderContainer& container, std::optional<qint64> initialValue, qint64 min,
                       SizeText sizeText, std::function<void(qint64)> onSaved, QWidget* parent)
    : MemorySlider(QStringLiteral("Disk"), initialValue,
                   limitsFor(daemonInfoReply(daemonInfoProvider(container)), initialValue, min),
                   std::move(sizeText), std::move(onSaved), parent) {
    DaemonInfoCell& info = daemonInfoProvider(container);
    connect(&info, &CellBase::changed, this, [this, &info, initialValue, min] {
        apply(limitsFor(daemonInfoReply(info), initialValue, min));
    });
    // The base constructor has already applied these limits but knows nothing of the tooltip,
    // which apply adds.
    apply(limits());
}

void DiskSlider::apply(MemorySliderLimits limits) {
    setLimits(limits);
    // Set on every change, so the tooltip goes away once there is room to grow.
    setToolTip(limits.enabled ? QString() : kCannotDecrease);
}

}  // namespace kestrovan
