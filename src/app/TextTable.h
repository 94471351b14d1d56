#pragma once
// Columns of text lined up for a terminal: a header row, then one row per item; numeric
// columns are aligned on the right.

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

private:
    std::vector<std::string> headings_;
    std::vector<Align> aligns_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace vantrel::app
