#pragma once

// The CPU history of one instance: 50 samples (percent busy), oldest first, one more
// for every record of the instance that the poll delivers. The family member lives
// while a view holds it, so the table cell and the instance page header of one
// instance share one history, and the history goes when neither shows it.

#include "providers.h"
#include "vm_providers.h"

#include <QString>
#include <QVector>

#include <memory>

namespace kestrovan {

inline constexpr int kCpuSampleCount = 50;

// The counters of the previous sample: the sum of the cpu line's counters and its
// idle counter.
struct CpuCounters {
    qint64 total = 0;
    qint64 idle = 0;
    bool operator==(const CpuCounters&) const = default;
};

struct CpuSample {
    double percent = 0;
    CpuCounters counters;
};

// The busy share since `previous` of a cpu statistics line ("cpu", two blanks, then
// counters separated by single blanks; at most the first eight are read). A line
// without four counters gives 0 and keeps `previous`; so does a line whose total did
// not advance, as after a guest restart, which also takes the new counters as its base.
CpuSample cpuSample(const QString& cpuTimes, CpuCounters previous);

class CpuUsagesCell : public Cell<QVector<double>, NeverEqual> {
public:
    explicit CpuUsagesCell(std::shared_ptr<VmInfoCell> info);
    void record(const DetailedInfoItem& item);

private:
    std::shared_ptr<VmInfoCell> m_info;
    CpuCounters m_previous;
};

std::shared_ptr<CpuUsagesCell> cpuUsagesProvider(ProviderContainer& container, const QString& name);

}  // namespace kestrovan
