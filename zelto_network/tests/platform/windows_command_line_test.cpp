/*
 * Checks how arguments are quoted for a Windows command line, first one by one against a table,
 * then joined by spaces into a whole line, an empty list included.
 */
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace {

struct QuotingRow {
    std::u16string argument;
    std::u16string quoted;
};

// The rules the C runtime and CommandLineToArgvW split by (the Wine test splits them back).
TEST(WindowsCommandLine, EachArgumentIsQuotedOnlyAsMuchAsItNeeds) {
    // Backslashes double only before a quote, the closing one included: two before an inner quote
    // become five, while the unquoted `C:\plain\path\` keeps its single last one.
    const QuotingRow rows[] = {
        {u"isEn=true", u"isEn=true"},
        {u"C:\\Program Files\\Zelto", u"\"C:\\Program Files\\Zelto\""},
        {u"", u"\"\""},
        {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
        {u"C:\\a b\\", u"\"C:\\a b\\\\\""},
        {u"back\\\\\"slash", u"\"back\\\\\\\\\\\"slash\""},
        {u"tab\there", u"\"tab\there\""},
        {u"C:\\plain\\path\\", u"C:\\plain\\path\\"},
        {u"Zo\u00EB\u7528", u"Zo\u00EB\u7528"},
    };
    for (const QuotingRow& row : rows)
        EXPECT_EQ(platform::quotedArgument(row.argument), row.quoted);
    EXPECT_EQ(platform::commandLineOf({u"main=C:\\x y\\z.exe", u"isEn=false"}),
              u"\"main=C:\\x y\\z.exe\" isEn=false");
    EXPECT_EQ(platform::commandLineOf({}), u"");
}

}  // namespace
