/*
 * Checks the plain rules behind the PCDN tab without building a page or running a command. They
 * turn loosely typed sizes into whole numbers, pick the smallest disk from the location, extract
 * the host's limits, refuse typed values and filter what may go into a VM command. Most tests walk
 * a local table of inputs and expected results and print the input when a row fails. Only the
 * refusal test prepares shared state, the translations and the locale, because it compares whole
 * messages.
 */
#include "page/setting/set_pcdn_rules.h"

#include "l10n/translation.h"
#include "services/pcdn_vm_settings.h"
#include "support/run_task.h"
#include "support/translated_text.h"

#include <gtest/gtest.h>

namespace set_pcdn {
namespace {

using testing_support::tr;

// Texts and numbers round in opposite directions, so "59.6 GB" gives 59 while 59.6 gives 60 and
// 0.2 gives 1. Input without a usable number gives 0 instead of an error, and so do a boolean and
// a list, even one that holds 4. A text too large for an int stops at the largest int.
TEST(PcdnRulesTest, SizesAreWholeNumbers) {
    struct Case {
        QVariant value;
        int size;
    };
    const Case cases[] = {
        {QStringLiteral("59.6 GB"), 59},  // a text rounds down
        {59.6, 60},                       // a number rounds up
        {QStringLiteral("64G"), 64},
        {QStringLiteral("8"), 8},
        {QStringLiteral("  120.99GiB\n"), 120},
        {qlonglong(16), 16},
        {int(8), 8},
        {0.2, 1},
        {QStringLiteral("GB"), 0},        // no digits left
        {QStringLiteral("1.2.3 GB"), 0},  // no number
        {QVariant(), 0},
        {QVariant::fromValue(nullptr), 0},
        {true, 0},
        {QVariantList{4}, 0},
        {QStringLiteral("99999999999999999999"), std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseDiskSize(c.value), c.size) << c.value.toString().toStdString();
}

// The country code is compared without regard to case. A CN address still counts as outside when
// its province names Macau, Hong Kong or Taiwan, in Chinese or in English.
TEST(PcdnRulesTest, TheSmallestDiskFollowsWhetherTheAddressIsInMainlandChina) {
    struct Case {
        const char* country;
        const char* province;
        bool mainland;
    };
    const Case cases[] = {
        {"CN", "广东", true},
        {"cn", "Guangdong", true},
        {"CN", "澳门", false},
        {"CN", "Macau", false},
        {"CN", "香港", false},
        {"CN", "Hong Kong", false},
        {"CN", "台湾", false},
        {"CN", "Taiwan", false},
        {"HK", "Hong Kong", false},
        {"US", "Oregon", false},
        // A substring test: any province holding "mo" or "hk" counts as outside.
        {"CN", "Inner Mongolia", false},
    };
    for (const Case& c : cases) {
        const IpInfo info{QString::fromUtf8(c.province), QString::fromLatin1(c.country)};
        EXPECT_EQ(isMainlandChinaIp(info), c.mainland) << c.province;
    }
    const IpInfo mainland{QStringLiteral("广东"), QStringLiteral("CN")};
    const IpInfo macau{QStringLiteral("澳门"), QStringLiteral("CN")};
    EXPECT_EQ(minDiskGbFor(mainland, macau), 64);  // either language's entry decides
    EXPECT_EQ(minDiskGbFor(macau, mainland), 64);
    // The minimum rises to 100 only when neither entry is on the mainland.
    EXPECT_EQ(minDiskGbFor(macau, macau), 100);
}

TEST(PcdnRulesTest, HostLimitsBecomeWholeNumbersWhereTheirSectionIsPresent) {
    const QVariantMap parsed = parsedSystemInfo(
        {{QStringLiteral("disk"),
          QVariantMap{{QStringLiteral("available"), QStringLiteral("59.6 GB")},
                      {QStringLiteral("drive"), QStringLiteral("C")}}},
         {QStringLiteral("memory"), QVariantMap{{QStringLiteral("total_gb"), 15.6}}}});
    EXPECT_EQ(hostLimit(parsed, QStringLiteral("disk"), QStringLiteral("available")), QVariant(59));
    EXPECT_EQ(hostLimit(parsed, QStringLiteral("disk"), QStringLiteral("drive")),
              QVariant(QStringLiteral("C")));
    EXPECT_EQ(hostLimit(parsed, QStringLiteral("memory"), QStringLiteral("total_gb")),
              QVariant(16));
    // An absent section is not filled in, so its limit reads as nullopt and not as 0.
    EXPECT_FALSE(parsed.contains(QStringLiteral("cpu")));
    EXPECT_EQ(hostLimit(parsed, QStringLiteral("cpu"), QStringLiteral("cores")), std::nullopt);
}

TEST(PcdnRulesTest, ASaveTakesOnlyValuesInsideTheHostsLimits) {
    // The expected messages are built while the table below is filled, so the translations and the
    // locale must be in place before it.
    testing_support::runTask(Translation::instance().loadTranslations());
    Translation::instance().useLocale(AppLocale::enUS());
    const QVariantMap host = parsedSystemInfo(
        {{QStringLiteral("cpu"), QVariantMap{{QStringLiteral("cores"), 8}}},
         {QStringLiteral("memory"), QVariantMap{{QStringLiteral("total_gb"), 16}}},
         {QStringLiteral("disk"), QVariantMap{{QStringLiteral("available"), 120}}}});
    // With 4 cores no count can be accepted: 4 is the lowest allowed, but a value must also stay
    // below the host's number.
    const QVariantMap smallHost =
        parsedSystemInfo({{QStringLiteral("cpu"), QVariantMap{{QStringLiteral("cores"), 4}}}});
    const QString above = tr("task_pcdn_tip7") + QLatin1Char(' ');
    struct Case {
        SaveTag tag;
        const char* text;
        QVariantMap info;
        int minDisk;
        // nullopt means the value is accepted.
        std::optional<QString> refused;
    };
    // Lower bounds are inclusive and host limits exclusive: with 8 cores, 4 and 7 pass while 3 and
    // 8 are refused. The range is checked before the form of the number, so "abc" fails as too
    // small, while "10.5" clears the minimum of 10 and is refused only as invalid input.
    const Case cases[] = {
        {SaveTag::cpu, "", host, 50, tr("task_pcdn_tip3")},
        {SaveTag::cpu, "3", host, 50, tr("task_pcdn_tip4")},
        {SaveTag::cpu, "4", host, 50, std::nullopt},
        {SaveTag::cpu, "7", host, 50, std::nullopt},
        {SaveTag::cpu, "8", host, 50, above + QStringLiteral("8 ") + tr("task_pcdn_cpu_unit")},
        {SaveTag::cpu, "4", smallHost, 50, above + QStringLiteral("4 ") + tr("task_pcdn_cpu_unit")},
        // Without the host's limits every CPU count is refused.
        {SaveTag::cpu, "5", {}, 50, above + QStringLiteral("0 ") + tr("task_pcdn_cpu_unit")},
        {SaveTag::memory, "3", host, 50, tr("task_pcdn_tip5")},
        {SaveTag::memory, "15", host, 50, std::nullopt},
        {SaveTag::memory, "16", host, 50, above + QStringLiteral("16G")},
        {SaveTag::disk, "49", host, 50,
         tr("task_pcdn_tip6").replace(QLatin1Char('@'), QStringLiteral("50"))},
        {SaveTag::disk, "79", host, 80,
         tr("task_pcdn_tip6").replace(QLatin1Char('@'), QStringLiteral("80"))},
        {SaveTag::disk, "80", host, 80, std::nullopt},
        {SaveTag::disk, "120", host, 80, above + QStringLiteral("120G")},
        {SaveTag::bandwidth, "9", {}, 50, tr("task_pcdn_tip10")},
        {SaveTag::bandwidth, "10", {}, 50, std::nullopt},
        {SaveTag::bandwidth, "100000", {}, 50, std::nullopt},  // no upper bound
        {SaveTag::bandwidth, " 20 ", {}, 50, std::nullopt},
        {SaveTag::bandwidth, "abc", {}, 50, tr("task_pcdn_tip10")},  // unreadable counts as 0
        // Only whole numbers go on to a command.
        {SaveTag::bandwidth, "10.5", {}, 50, tr("msg_dialog_invalidInput")},
        {SaveTag::memory, "8e0", host, 50, tr("msg_dialog_invalidInput")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.tag, {QString::fromLatin1(c.text), c.info, c.minDisk}), c.refused)
            << int(c.tag) << " " << c.text;
    }
}

// The name becomes the middle of a setting key, "local.<vm>.<key>", so a dot, an equals sign or a
// space in it could address another setting. Accepted names start with a letter, do not end in a
// hyphen and hold at least two characters.
TEST(PcdnVmSettingsTest, OnlyNamesAndValuesThatAddressOneSettingAreTaken) {
    struct Name {
        const char* name;
        bool taken;
    };
    const Name names[] = {
        {"lumora-tobrane", true},
        {"vm2", true},
        {"a1", true},
        {"", false},
        {"a", false},
        {"1vm", false},
        {"vm-", false},
        {"vm.cpus", false},
        {"vm name", false},
        {"vm=4", false},
        {"vm;calc", false},
        {"-vm", false},
        {"vm_x", false},
        {"vm\nx", false},
        {"ümlaut", false},
    };
    for (const Name& n : names)
        EXPECT_EQ(PcdnVmSettings::isSettableVmName(QString::fromUtf8(n.name)), n.taken) << n.name;
    // 63 characters is the longest name taken.
    EXPECT_TRUE(PcdnVmSettings::isSettableVmName(QString(63, QLatin1Char('a'))));
    EXPECT_FALSE(PcdnVmSettings::isSettableVmName(QString(64, QLatin1Char('a'))));

    // A value is up to 12 digits with an optional capital G. Zeros in front count towards the 12,
    // and the 13 digits of the last row are too many.
    const Name values[] = {
        {"4", true},   {"64G", true},  {"000000000012", true},   {"", false},
        {"G", false},  {"4.5", false}, {"4 G", false},           {"4G=1", false},
        {"-4", false}, {"4g", false},  {"1234567890123", false},
    };
    for (const Name& v : values)
        EXPECT_EQ(PcdnVmSettings::isSettingValue(QString::fromLatin1(v.name)), v.taken) << v.name;
}

// An empty listing is a valid answer with no names, while text that holds no listing gives no
// result. Callers can thus tell "no instances" from "could not read".
TEST(PcdnVmSettingsTest, TheListingNamesItsInstances) {
    struct Case {
        const char* listing;
        std::optional<QStringList> names;
    };
    // Both an object with a "list" array and a bare array are accepted. Entries without a text
    // name are skipped and do not spoil the rest, so only "vm2" is left of the four entries in the
    // third row.
    const Case cases[] = {
        {R"({"list": [{"name": "lumora-tobrane", "state": "Running"}, {"name": "vm2"}]})",
         QStringList{QStringLiteral("lumora-tobrane"), QStringLiteral("vm2")}},
        {R"({"list": []})", QStringList{}},
        {R"([{"name": "vm2"}, {"state": "Stopped"}, {"name": 4}, "x"])",
         QStringList{QStringLiteral("vm2")}},
        {R"({"errors": []})", std::nullopt},
        {R"({"list": {}})", std::nullopt},
        {R"("list")", std::nullopt},
        {"No instances found.", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const Result<QStringList> names = PcdnVmSettings::namesOf(QString::fromLatin1(c.listing));
        EXPECT_EQ(names.has_value(), c.names.has_value()) << c.listing;
        // Reading the value of an empty result is not allowed, so the names are compared only when
        // both sides have them.
        if (names && c.names) {
            EXPECT_EQ(*names, *c.names) << c.listing;
        }
    }
}

}  // namespace
}  // namespace set_pcdn
