#include "platform/machine_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// The folder comes last; every entry already stored stays exactly as it is stored. A
// stored entry that is the folder, letter for letter, leaves nothing to write.
TEST(MachinePath, TheFolderIsAppendedAndTheStoredEntriesStayWhole) {
    struct Row {
        std::u16string stored;
        std::optional<std::u16string> expected;  // nothing: already listed
    };
    const std::u16string folder = u"C:\\Program Files\\Oracle\\VirtualBox";
    const std::vector<Row> rows = {
        {u"", folder},
        {u"%SystemRoot%\\system32", u"%SystemRoot%\\system32;" + folder},
        {u"C:\\Tools Zo\u00EB \u5DE5\u5177;", u"C:\\Tools Zo\u00EB \u5DE5\u5177;" + folder},
        {u"C:\\a;;C:\\b", u"C:\\a;;C:\\b;" + folder},
        {folder, std::nullopt},
        {u"C:\\a;" + folder + u";C:\\b", std::nullopt},
        {u"C:\\a;" + folder + u";", std::nullopt},
        {folder + u"\\bin", folder + u"\\bin;" + folder},
        {u"C:\\Program Files\\Oracle\\VirtualBox2",
         u"C:\\Program Files\\Oracle\\VirtualBox2;" + folder},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::appendedPathList(row.stored, folder), row.expected);
}
