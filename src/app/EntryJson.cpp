#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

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

// Text written at a cursor into room the caller made large enough: most of an entry is fixed
// text and numbers, copied in place without a check or a call per piece.
class TextCursor {
public:
    explicit TextCursor(char* at) : at_(at) {}
    template <std::size_t N>
    void put(const char (&text)[N]) {
        std::memcpy(at_, text, N - 1);
        at_ += N - 1;
    }
    void put(std::string_view text) {
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    void putInteger(std::int64_t value) { at_ = std::to_chars(at_, at_ + kMostDigits, value).ptr; }
    template <typename T>
    void putOptional(const std::optional<T>& value) {
        if (value)
            putInteger(*value);
        else
            put("null");
    }
    char* at() const { return at_; }

    static constexpr std::size_t kMostDigits = 20;  // a 64-bit number with its sign

private:
    char* at_;
};

// The JSON text of a number that is not always whole: the library's shortest exact form.
std::string realText(const std::optional<double>& value) {
    return value ? nlohmann::ordered_json(*value).dump() : std::string("null");
}

// One entry as a JSON object, laid out as in an array dumped with an indent of two: its keys
// four blanks in, its closing brace two.
void appendEntryObject(std::string& out, const FoundFileList& list, std::int32_t index) {
    const FoundFileList::Shown shown = list.shownEntry(index);
    const EntryVerdict& verdict = shown.verdict;
    const VideoFacts& facts = verdict.facts;
    const std::int64_t length = shown.length;
    const EntryNameText& name = shown.name;  // digits, "-()", letters and a dot only
    // The parts that are seldom there, or need the library, are made first.
    std::string codec = "null";
    if (facts.videoCodec) {
        codec.clear();
        appendString(codec, *facts.videoCodec);
    }
    const std::string fps = realText(facts.framesPerSecond);
    const std::string duration = realText(verdict.durationSeconds());

    constexpr std::size_t kFixedBytes = 512;  // keys, punctuation and the state name
    const std::size_t room = kFixedBytes + name.view().size() + 8 * TextCursor::kMostDigits + codec.size() +
                             fps.size() + duration.size();
    // Made on the stack and appended in one copy; an entry whose texts are too long for that
    // (never one the scan finds) gets room of its own.
    constexpr std::size_t kStackBytes = 2048;
    char onStack[kStackBytes];
    std::string onHeap;
    if (room > kStackBytes) onHeap.resize(room);
    char* const first = room > kStackBytes ? onHeap.data() : onStack;
    TextCursor text(first);
    text.put("{\n    \"name\": \"");
    text.put(name.view());
    text.put("\",\n    \"start_sector\": ");
    text.putInteger(shown.start);
    text.put(",\n    \"sector_count\": ");
    text.putInteger(length);
    text.put(",\n    \"bytes\": ");
    text.putInteger(length * kSectorBytes);
    text.put(",\n    \"state\": ");
    if (verdict.state == EntryState::unknown) {
        text.put("null");
    } else {
        text.put("\"");
        text.put(std::string_view(entryStateName(verdict.state)));
        text.put("\"");
    }
    text.put(",\n    \"damaged_at_byte\": ");
    text.putOptional(verdict.damagedAtByte);
    text.put(",\n    \"frames\": ");
    text.putOptional(verdict.frames);
    text.put(",\n    \"width\": ");
    text.putOptional(facts.width);
    text.put(",\n    \"height\": ");
    text.putOptional(facts.height);
    text.put(",\n    \"fps\": ");
    text.put(fps);
    text.put(",\n    \"video_codec\": ");
    text.put(codec);
    text.put(",\n    \"duration_s\": ");
    text.put(duration);
    text.put("\n  }");
    out.append(first, static_cast<std::size_t>(text.at() - first));
}

}  // namespace

void printEntryJson(const FoundFileList& list, std::ostream& out) {
    const std::int32_t count = list.entryCount();
    if (count == 0) {
        out << "[]\n";
        return;
    }
    std::string text;
    text.reserve(kFlushBytes + 4096);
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
