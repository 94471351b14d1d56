// The table printed from rows it holds, and from rows made when printed: the same text.
#include <gtest/gtest.h>

#include <sstream>

#include "app/TextTable.h"

namespace vantrel::app {
namespace {

TEST(TextTable, RowsMadeWhenPrintedGiveTheTextOfRowsHeld) {
    const std::vector<std::vector<std::string>> rows = {
        {"10000000-(3KB).AVI", "3", "6", "damaged at 0%"},
        {"10000001-(1023KB).AVI", "1099511627776", "2047", "complete"},
        {"x", "", "12345678901234567890", ""},
        {"short"},  // missing cells are empty
    };
    TextTable table;
    table.addColumn("NAME", TextTable::Align::left);
    table.addColumn("START SECTOR", TextTable::Align::right);
    table.addColumn("SECTORS", TextTable::Align::right);
    table.addColumn("STATE", TextTable::Align::left);
    TextTable held = table;
    for (const auto& row : rows) held.addRow(row);
    std::ostringstream fromHeld;
    held.print(fromHeld);
    EXPECT_EQ(fromHeld.str(),
              "NAME                    START SECTOR               SECTORS  STATE\n"
              "10000000-(3KB).AVI                 3                     6  damaged at 0%\n"
              "10000001-(1023KB).AVI  1099511627776                  2047  complete\n"
              "x                                     12345678901234567890\n"
              "short\n");

    std::ostringstream made;
    std::vector<int> asked(rows.size(), 0);
    table.printRows(made, rows.size(), [&](std::size_t row) {
        ++asked[row];
        return rows[row];
    });
    EXPECT_EQ(made.str(), fromHeld.str());
    EXPECT_EQ(asked, std::vector<int>(rows.size(), 2)) << "once for the widths, once to print";

    std::ostringstream none;
    table.printRows(none, 0, [](std::size_t) { return std::vector<std::string>{}; });
    EXPECT_EQ(none.str(), "NAME  START SECTOR  SECTORS  STATE\n");
}

}  // namespace
}  // namespace vantrel::app
