#pragma once
// Columns of text lined up for a terminal: a header row, then one row per item; numeric
// columns are aligned on the right.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vantrel::app {

class TextTable {
public:
    enum class Align { left, right };

    void addColumn(std::string heading, Align align);
    // One cell per column, in column order.
    void addRow(std::vector<std::string> cells);
    // Columns are separated by two blanks; no trailing blanks.
    void print(std::ostream& out) const;
    // The same for rows that are not held: rowAt(i) gives the cells of row i, asked twice per
    // row (once for the widths, once to print), so that millions of rows need no room.
    void printRows(std::ostream& out, std::size_t rowCount,
                   const std::function<std::vector<std::string>(std::size_t row)>& rowAt) const;

private:
    std::vector<std::string> headings_;
    std::vector<Align> aligns_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace vantrel::app
