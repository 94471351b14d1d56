#include "app/EntryReport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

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

// JSON text of a string: written as it is when it holds only printable ASCII that needs no
// escape (every name does), else by the JSON library (which escapes, and refuses bytes that
// are not UTF-8, as it does for the whole document).
void appendJsonString(std::string& out, const std::string& value) {
    const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
        out += '"';
        out += value;
        out += '"';
    } else {
        out += nlohmann::ordered_json(value).dump();
    }
}

template <typename T>
void appendJsonNumber(std::string& out, const std::optional<T>& value) {
    if (!value) {
        out += "null";
    } else if constexpr (std::is_floating_point_v<T>) {
        out += nlohmann::ordered_json(*value).dump();  // the library's shortest exact form
    } else {
        out += std::to_string(*value);
    }
}

// One entry as a JSON object, laid out as in an array dumped with an indent of two: its keys
// four blanks in, its closing brace two.
void appendEntryObject(std::string& out, const FoundFileList& list, std::int32_t index) {
    const EntryVerdict verdict = list.entryVerdict(index);
    const VideoFacts& facts = verdict.facts;
    const auto key = [&out](const char* name, bool first = false) {
        out += first ? "{\n    \"" : ",\n    \"";
        out += name;
        out += "\": ";
    };
    key("name", true);
    appendJsonString(out, list.entryName(index));
    key("start_sector");
    out += std::to_string(list.entryStart(index));
    key("sector_count");
    out += std::to_string(list.entryLength(index));
    key("bytes");
    out += std::to_string(list.entryLength(index) * kSectorBytes);
    key("state");
    if (verdict.state == EntryState::unknown)
        out += "null";
    else
        appendJsonString(out, entryStateName(verdict.state));
    key("damaged_at_byte");
    appendJsonNumber(out, verdict.damagedAtByte);
    key("frames");
    appendJsonNumber(out, verdict.frames);
    key("width");
    appendJsonNumber(out, facts.width);
    key("height");
    appendJsonNumber(out, facts.height);
    key("fps");
    appendJsonNumber(out, facts.framesPerSecond);
    key("video_codec");
    if (facts.videoCodec)
        appendJsonString(out, *facts.videoCodec);
    else
        out += "null";
    key("duration_s");
    appendJsonNumber(out, verdict.durationSeconds());
    out += "\n  }";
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
        return std::vector<std::string>{list.entryName(i), std::to_string(list.entryStart(i)),
                                        std::to_string(list.entryLength(i)), std::to_string(bytes),
                                        entryStateText(verdict, bytes), durationCell(verdict)};
    });
}

void printEntryJson(const FoundFileList& list, std::ostream& out) {
    // Written entry by entry: a scan of a hostile volume lists millions of entries, which as
    // one JSON document would take gigabytes. The text is that of the whole array dumped with
    // an indent of two.
    const std::int32_t count = list.entryCount();
    if (count == 0) {
        out << "[]\n";
        return;
    }
    std::string text;
    for (std::int32_t i = 0; i < count; ++i) {
        text += i == 0 ? "[\n  " : ",\n  ";
        appendEntryObject(text, list, i);
        if (text.size() >= 64 * 1024) {
            out << text;
            text.clear();
        }
    }
    out << text << "\n]\n";
}

}  // namespace vantrel::app
