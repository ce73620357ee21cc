#pragma once

#include "models/account_models.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The value rules of the PCDN settings: reading the host's limits and the VM's sizes,
// the smallest disk by the user's location, and what a save accepts.
namespace set_pcdn {

// Which card a save is for.
enum class SaveTag { cpu = 1, disk = 2, memory = 3, bandwidth = 4 };

inline constexpr int kDefaultMinDiskGb = 50;
inline constexpr int kMainlandMinDiskGb = 64;
inline constexpr int kElsewhereMinDiskGb = 100;
inline constexpr int kMinCpus = 4;
inline constexpr int kMinMemoryGb = 4;
inline constexpr int kMinBandwidthMbps = 10;

// A size as a whole number: a number rounds up, a text ("59.6 GB") keeps its digits and
// points and rounds down; anything else, or a text that is no number, gives 0.
int parseDiskSize(const QVariant& value);

bool isChinaIp(const IpInfo& info);
// China outside Hong Kong, Macao and Taiwan, judged by a substring of the province.
bool isMainlandChinaIp(const IpInfo& info);
// The smallest disk for a location read in both languages.
int minDiskGbFor(const IpInfo& cn, const IpInfo& en);

// The host's limits object with `available`, `total_gb` and `cores` made whole numbers
// where their sections are present.
QVariantMap parsedSystemInfo(QVariantMap info);
// A limit of the stored object: its value, or none when the section or entry is missing.
std::optional<QVariant> hostLimit(const QVariantMap& info, const QString& section,
                                  const QString& key);

struct SaveInputs {
    QString text;  // the field's text
    QVariantMap systemInfo;
    int minDiskGb = kDefaultMinDiskGb;
};
// The warning a save of `tag` shows instead of saving, or none when the value is taken.
std::optional<QString> refusal(SaveTag tag, const SaveInputs& inputs);

}  // namespace set_pcdn
