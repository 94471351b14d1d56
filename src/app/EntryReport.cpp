#include "app/EntryReport.h"

#include <cmath>
#include <string>

#include "app/ProgressLine.h"
#include "app/TextTable.h"
#include "disk/Geometry.h"

namespace vantrel::app {
namespace {

std::string durationCell(const EntryVerdict& verdict) {
    const auto seconds = verdict.durationSeconds();
    return seconds ? durationText(std::llround(*seconds)) : "-";
}

}  // namespace

std::string entryStateText(const EntryVerdict& verdict, std::int64_t entryBytes) {
    if (verdict.state != EntryState::damaged) return entryStateName(verdict.state);
    return "damaged at " + std::to_string(damagedAtPercent(verdict, entryBytes)) + "%";
}

void printEntryTable(const FoundFileList& list, std::ostream& out) {
    TextTable table;
    table.addColumn("NAME", TextTable::Align::left);
    table.addColumn("START SECTOR", TextTable::Align::right);
    table.addColumn("SECTORS", TextTable::Align::right);
    table.addColumn("BYTES", TextTable::Align::right);
    table.addColumn("STATE", TextTable::Align::left);
    table.addColumn("DURATION", TextTable::Align::right);
    // Rows are made when printed: a hostile volume lists millions of entries.
    table.printRows(out, static_cast<std::size_t>(list.entryCount()), [&list](std::size_t row) {
        const auto i = static_cast<std::int32_t>(row);
        const std::int64_t bytes = list.entryLength(i) * kSectorBytes;
        const EntryVerdict verdict = list.entryVerdict(i);
        std::string state = entryStateText(verdict, bytes);
        if (const std::int32_t fragments = list.entryFragmentCount(i); fragments > 1)
            state += ", " + std::to_string(fragments) + " fragments";
        return std::vector<std::string>{list.entryName(i), std::to_string(list.entryStart(i)),
                                        std::to_string(list.entryLength(i)), std::to_string(bytes), state,
                                        durationCell(verdict)};
    });
}

}  // namespace vantrel::app
