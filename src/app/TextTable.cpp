#include "app/TextTable.h"

#include <algorithm>

namespace vantrel::app {

void TextTable::addColumn(std::string heading, Align align) {
    headings_.push_back(std::move(heading));
    aligns_.push_back(align);
}

void TextTable::addRow(std::vector<std::string> cells) {
    cells.resize(headings_.size());
    rows_.push_back(std::move(cells));
}

void TextTable::print(std::ostream& out) const {
    printRows(out, rows_.size(), [this](std::size_t row) { return rows_[row]; });
}

void TextTable::printRows(std::ostream& out, std::size_t rowCount,
                          const std::function<std::vector<std::string>(std::size_t row)>& rowAt) const {
    std::vector<std::size_t> widths(headings_.size());
    for (std::size_t c = 0; c < headings_.size(); ++c) widths[c] = headings_[c].size();
    for (std::size_t row = 0; row < rowCount; ++row) {
        std::vector<std::string> cells = rowAt(row);
        cells.resize(headings_.size());
        for (std::size_t c = 0; c < headings_.size(); ++c) widths[c] = std::max(widths[c], cells[c].size());
    }
    const auto printRow = [&](std::vector<std::string> cells) {
        cells.resize(headings_.size());
        std::string line;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) line += "  ";
            const std::string fill(widths[c] - cells[c].size(), ' ');
            line += aligns_[c] == Align::right ? fill + cells[c] : cells[c] + fill;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    };
    printRow(headings_);
    for (std::size_t row = 0; row < rowCount; ++row) printRow(rowAt(row));
}

}  // namespace vantrel::app
