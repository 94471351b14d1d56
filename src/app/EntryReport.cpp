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

std::string groupedDigits(std::int64_t value) {
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string grouped = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string entryStateText(const EntryVerdict& verdict, std::int64_t entryBytes, const UnreadableShare& unreadable) {
    const std::string brokenAt =
        verdict.state == EntryState::damaged ? "damaged at " + std::to_string(damagedAtPercent(verdict, entryBytes)) + "%"
                                             : std::string();
    if (!unreadable.any()) return brokenAt.empty() ? std::string(entryStateName(verdict.state)) : brokenAt;
    const std::string neverRead = std::to_string(unreadable.sectorCount) +
                                  (unreadable.sectorCount == 1 ? " sector" : " sectors") + " never read, from byte " +
                                  groupedDigits(unreadable.firstByte);
    const bool brokeBefore = !brokenAt.empty() && verdict.damagedAtByte && *verdict.damagedAtByte < unreadable.firstByte;
    return brokeBefore ? brokenAt + "; " + neverRead : "damaged: " + neverRead;
}

void printEntryTable(const FoundFileList& list, std::ostream& out, const UnreadableSectors& unreadable) {
    TextTable table;
    table.addColumn("NAME", TextTable::Align::left);
    table.addColumn("START SECTOR", TextTable::Align::right);
    table.addColumn("SECTORS", TextTable::Align::right);
    table.addColumn("BYTES", TextTable::Align::right);
    table.addColumn("STATE", TextTable::Align::left);
    table.addColumn("DURATION", TextTable::Align::right);
    // Rows are made when printed: a hostile volume lists millions of entries.
    table.printRows(out, static_cast<std::size_t>(list.entryCount()), [&list, &unreadable](std::size_t row) {
        const auto i = static_cast<std::int32_t>(row);
        const std::int64_t bytes = list.entryLength(i) * kSectorBytes;
        const EntryVerdict verdict = list.entryVerdict(i);
        const UnreadableShare share = unreadable.within(list.entryExtents(i));
        std::string state = entryStateText(verdict, bytes, share);
        if (const std::int32_t fragments = list.entryFragmentCount(i); fragments > 1)
            state += ", " + std::to_string(fragments) + " fragments";
        return std::vector<std::string>{list.entryName(i), std::to_string(list.entryStart(i)),
                                        std::to_string(list.entryLength(i)), std::to_string(bytes), state,
                                        durationCell(verdict)};
    });
}

}  // namespace vantrel::app
