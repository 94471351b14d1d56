#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "app/EntryReport.h"
#include "disk/Geometry.h"

// `scan --json`: the text is that of the whole array dumped by the JSON library with an indent
// of two, made here piece by piece. A hostile volume lists millions of entries, so each is
// written with a few copies of fixed text and numbers formatted in place, and the array goes
// out in parts of 64 KiB instead of as one document.

namespace vantrel::app {
namespace {

constexpr std::size_t kFlushBytes = 64 * 1024;

void appendInteger(std::string& out, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

// JSON text of a string: written as it is when it holds only printable ASCII that needs no
// escape (every name does), else by the JSON library (which escapes, and refuses bytes that
// are not UTF-8, as it does for the whole document).
void appendString(std::string& out, std::string_view value) {
    bool plain = true;
    for (const char c : value) plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    if (plain) {
        out += '"';
        out.append(value);
        out += '"';
    } else {
        out += nlohmann::ordered_json(std::string(value)).dump();
    }
}

template <typename T>
void appendOptional(std::string& out, const std::optional<T>& value) {
    if (!value) {
        out.append("null");
    } else if constexpr (std::is_floating_point_v<T>) {
        out += nlohmann::ordered_json(*value).dump();  // the library's shortest exact form
    } else {
        appendInteger(out, *value);
    }
}

// One entry as a JSON object, laid out as in an array dumped with an indent of two: its keys
// four blanks in, its closing brace two.
void appendEntryObject(std::string& out, const FoundFileList& list, std::int32_t index) {
    const EntryVerdict verdict = list.entryVerdict(index);
    const VideoFacts& facts = verdict.facts;
    const std::int64_t length = list.entryLength(index);
    out.append("{\n    \"name\": ");
    appendString(out, list.entryNameText(index).view());
    out.append(",\n    \"start_sector\": ");
    appendInteger(out, list.entryStart(index));
    out.append(",\n    \"sector_count\": ");
    appendInteger(out, length);
    out.append(",\n    \"bytes\": ");
    appendInteger(out, length * kSectorBytes);
    out.append(",\n    \"state\": ");
    if (verdict.state == EntryState::unknown)
        out.append("null");
    else
        appendString(out, entryStateName(verdict.state));
    out.append(",\n    \"damaged_at_byte\": ");
    appendOptional(out, verdict.damagedAtByte);
    out.append(",\n    \"frames\": ");
    appendOptional(out, verdict.frames);
    out.append(",\n    \"width\": ");
    appendOptional(out, facts.width);
    out.append(",\n    \"height\": ");
    appendOptional(out, facts.height);
    out.append(",\n    \"fps\": ");
    appendOptional(out, facts.framesPerSecond);
    out.append(",\n    \"video_codec\": ");
    if (facts.videoCodec)
        appendString(out, *facts.videoCodec);
    else
        out.append("null");
    out.append(",\n    \"duration_s\": ");
    appendOptional(out, verdict.durationSeconds());
    out.append("\n  }");
}

}  // namespace

void printEntryJson(const FoundFileList& list, std::ostream& out) {
    const std::int32_t count = list.entryCount();
    if (count == 0) {
        out << "[]\n";
        return;
    }
    std::string text;
    text.reserve(kFlushBytes + 1024);
    for (std::int32_t i = 0; i < count; ++i) {
        text.append(i == 0 ? "[\n  " : ",\n  ");
        appendEntryObject(text, list, i);
        if (text.size() >= kFlushBytes) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    text.append("\n]\n");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace vantrel::app
