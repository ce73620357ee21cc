/*
 * Turns loosely typed sizes into whole numbers and decides whether a typed value may be saved.
 * `parsedSystemInfo` normalises the host's limits, `hostLimit` looks one up, and `refusal`
 * compares the field's text with it. `refusal` receives the smallest disk as an input and does not
 * work it out from the location. The functions keep no state between calls apart from constant
 * patterns, so they can be called in any order.
 */
#include "page/setting/set_pcdn_rules.h"

#include "l10n/translation.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace set_pcdn {
namespace {

// Converting a double outside the range of int is undefined in C++, so the bounds are tested
// first: 3e9 gives 2147483647. NaN and both infinities give 0, not a bound.
int clampedInt(double value) {
    if (!std::isfinite(value)) return 0;
    if (value >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(value);
}

// A bool is deliberately no number here: QVariant would convert true to 1, while `parseDiskSize`
// gives 0 for it.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
    }
}

// A missing limit becomes 0, and `refusal` then turns down every value that passed the minimum:
// without host limits no size is accepted.
int limitOf(const QVariantMap& info, const char* section, const char* key) {
    return parseDiskSize(hostLimit(info, QString::fromLatin1(section), QString::fromLatin1(key))
                             .value_or(QVariant()));
}

}  // namespace

int parseDiskSize(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return 0;
    if (isNumber(value)) return clampedInt(std::ceil(value.toDouble()));
    if (value.typeId() != QMetaType::QString) return 0;
    static const QRegularExpression others(QStringLiteral("[^0-9.]"));
    bool ok = false;
    // "1,024 GB" becomes "1024" and gives 1024; "1.2.3" keeps both points, fails to parse and
    // gives 0.
    const double number = value.toString().remove(others).toDouble(&ok);
    return ok ? clampedInt(std::floor(number)) : 0;
}

bool isChinaIp(const IpInfo& info) { return info.countryCode.toUpper() == QLatin1String("CN"); }

// Names are listed in Chinese and English because the location is read in both languages. An empty
// province matches none of them, so a CN address without one counts as mainland.
bool isMainlandChinaIp(const IpInfo& info) {
    if (!isChinaIp(info)) return false;
    const QString province = info.province.toLower();
    static const char16_t* const elsewhere[] = {u"香港",   u"hong kong", u"hk", u"澳门",
                                                u"macau",  u"macao",     u"mo", u"台湾",
                                                u"taiwan", u"tw"};
    for (const char16_t* part : elsewhere)
        if (province.contains(QString::fromUtf16(part))) return false;
    return true;
}

// One mainland reading is enough: if `cn` says so and `en` is empty, the result is 64; if neither
// does, it is 100.
int minDiskGbFor(const IpInfo& cn, const IpInfo& en) {
    return isMainlandChinaIp(cn) || isMainlandChinaIp(en) ? kMainlandMinDiskGb
                                                          : kElsewhereMinDiskGb;
}

QVariantMap parsedSystemInfo(QVariantMap info) {
    const auto parse = [&info](const char* section, const char* key) {
        const QString name = QString::fromLatin1(section);
        // An absent section stays absent, so `hostLimit` still reports none. A section that lacks
        // only its entry gets that entry as 0.
        if (!info.contains(name)) return;
        QVariantMap part = info.value(name).toMap();
        const QString entry = QString::fromLatin1(key);
        part.insert(entry, parseDiskSize(part.value(entry)));
        // `toMap` returned a copy, so the changed section has to be put back.
        info.insert(name, part);
    };
    parse("disk", "available");
    parse("memory", "total_gb");
    parse("cpu", "cores");
    return info;
}

std::optional<QVariant> hostLimit(const QVariantMap& info, const QString& section,
                                  const QString& key) {
    const auto part = info.constFind(section);
    if (part == info.constEnd()) return std::nullopt;
    // Held in a local because the iterator below points into it.
    const QVariantMap entries = part->toMap();
    const auto value = entries.constFind(key);
    if (value == entries.constEnd()) return std::nullopt;
    return *value;
}

// The order decides which warning is seen: empty text, then the minimum, then the host's limit,
// then the form of the number.
std::optional<QString> refusal(SaveTag tag, const SaveInputs& inputs) {
    const QString text = inputs.text.trimmed();
    if (inputs.text.isEmpty()) return l10n::text("task_pcdn_tip3");
    bool ok = false;
    double value = text.toDouble(&ok);
    // Text that is no number, blanks included, counts as 0 and so gets the minimum warning on the
    // CPU, memory and bandwidth cards.
    if (!ok) value = 0;
    const QString above = l10n::text("task_pcdn_tip7") + QLatin1Char(' ');
    switch (tag) {
        case SaveTag::cpu: {
            if (value < kMinCpus) return l10n::text("task_pcdn_tip4");
            const int cores = limitOf(inputs.systemInfo, "cpu", "cores");
            // The limit itself is refused, which leaves the host at least one core: with 8 cores,
            // 7 is accepted and 8 is not. Disk and memory follow the same rule.
            if (value >= cores)
                return above + QString::number(cores) + QLatin1Char(' ') +
                       l10n::text("task_pcdn_cpu_unit");
            break;
        }
        case SaveTag::disk: {
            // The translation marks the place of the minimum with "@": with 64, an entry of 63 is
            // refused and the warning names 64.
            if (value < inputs.minDiskGb)
                return l10n::text("task_pcdn_tip6")
                    .replace(QLatin1Char('@'), QString::number(inputs.minDiskGb));
            const int available = limitOf(inputs.systemInfo, "disk", "available");
            if (value >= available) return above + QString::number(available) + QLatin1Char('G');
            break;
        }
        case SaveTag::memory: {
            if (value < kMinMemoryGb) return l10n::text("task_pcdn_tip5");
            const int total = limitOf(inputs.systemInfo, "memory", "total_gb");
            if (value >= total) return above + QString::number(total) + QLatin1Char('G');
            break;
        }
        // No host limit applies here; only the twelve digits allowed below bound the value from
        // above.
        case SaveTag::bandwidth:
            if (value < kMinBandwidthMbps) return l10n::text("task_pcdn_tip10");
            break;
    }
    // Only whole numbers reach the VM manager or VirtualBox.
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,12}$"));
    // Catches what parsed as a double but is not plain digits, such as "12.5", "1e2" or "nan",
    // which slips through every comparison above. The trimmed text is matched, so " 50 " passes
    // while the caller's text keeps its blanks.
    if (!whole.match(text).hasMatch()) return l10n::text("msg_dialog_invalidInput");
    return std::nullopt;
}

}  // namespace set_pcdn
