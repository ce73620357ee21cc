/*
 * Turns successive cpu counter lines of one instance into a rolling history of busy percentages.
 * Each change of the info cell reaches record, which measures against the counters left by the
 * record before and shifts the window by one sample.
 */
#include "views/cpu_usages.h"

#include <algorithm>
#include <cmath>

namespace kestrovan {

CpuSample cpuSample(const QString& cpuTimes, CpuCounters previous) {
    const QStringList pieces = cpuTimes.split(u' ');
    QVector<qint64> numbers;
    // Splitting at single blanks turns "cpu  10 0 10 80" into "cpu", an empty piece and the
    // counters, hence the start at 2. Against zero counters this line gives total 100, idle 80 and
    // so 20 percent.
    for (qsizetype index = 2; index < pieces.size() && numbers.size() < 8; ++index) {
        bool read = false;
        const qint64 number = pieces[index].toLongLong(&read);
        if (!read) break;
        numbers.append(number);
    }
    if (numbers.size() < 4) return {0, previous};
    CpuCounters now;
    for (qint64 number : numbers) now.total += number;
    now.idle = numbers[3];
    const qint64 total = now.total - previous.total;
    const qint64 idle = now.idle - previous.idle;
    if (total <= 0) return {0, now};
    const double share = double((total - idle) * 100) / double(total);
    return {std::round(std::clamp(share, 0.0, 100.0)), now};
}

CpuUsagesCell::CpuUsagesCell(std::shared_ptr<VmInfoCell> info)
    : Cell(QVector<double>(kCpuSampleCount, 0.0)), m_info(std::move(info)) {
    QObject::connect(m_info.get(), &CellBase::changed, this, [this] { record(m_info->get()); });
    // Takes a sample at once, measured against zero counters because there is no earlier record.
    record(m_info->get());
}

void CpuUsagesCell::record(const DetailedInfoItem& item) {
    const CpuSample sample =
        cpuSample(QString::fromStdString(item.instance_info().cpu_times()), m_previous);
    m_previous = sample.counters;
    QVector<double> next = get();
    next.removeFirst();
    next.append(sample.percent);
    set(std::move(next));
}

std::shared_ptr<CpuUsagesCell> cpuUsagesProvider(ProviderContainer& container,
                                                 const QString& name) {
    return container.family<CpuUsagesCell>(QStringLiteral("cpuUsagesProvider"), name, [&] {
        return std::make_unique<CpuUsagesCell>(vmInfoProvider(container, name));
    });
}

}  // namespace kestrovan
