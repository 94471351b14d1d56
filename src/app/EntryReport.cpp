#include "app/EntryReport.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/ProgressLine.h"
#include "app/TextTable.h"
#include "disk/Geometry.h"

namespace vantrel::app {
namespace {

template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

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
    for (std::int32_t i = 0; i < list.entryCount(); ++i) {
        const std::int64_t bytes = list.entryLength(i) * kSectorBytes;
        const EntryVerdict& verdict = list.entryVerdict(i);
        table.addRow({list.entryName(i), std::to_string(list.entryStart(i)), std::to_string(list.entryLength(i)),
                      std::to_string(bytes), entryStateText(verdict, bytes), durationCell(verdict)});
    }
    table.print(out);
}

void printEntryJson(const FoundFileList& list, std::ostream& out) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (std::int32_t i = 0; i < list.entryCount(); ++i) {
        const EntryVerdict& verdict = list.entryVerdict(i);
        const VideoFacts& facts = verdict.facts;
        entries.push_back({{"name", list.entryName(i)},
                           {"start_sector", list.entryStart(i)},
                           {"sector_count", list.entryLength(i)},
                           {"bytes", list.entryLength(i) * kSectorBytes},
                           {"state", verdict.state == EntryState::unknown ? nlohmann::ordered_json(nullptr)
                                                                          : nlohmann::ordered_json(entryStateName(verdict.state))},
                           {"damaged_at_byte", orNull(verdict.damagedAtByte)},
                           {"frames", orNull(verdict.frames)},
                           {"width", orNull(facts.width)},
                           {"height", orNull(facts.height)},
                           {"fps", orNull(facts.framesPerSecond)},
                           {"video_codec", orNull(facts.videoCodec)},
                           {"duration_s", orNull(verdict.durationSeconds())}});
    }
    out << entries.dump(2) << '\n';
}

}  // namespace vantrel::app
