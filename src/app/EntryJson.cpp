#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/EntryReport.h"
#include "app/JsonText.h"
#include "carve/EntryDamage.h"
#include "disk/Geometry.h"

// `scan --json`: the text is that of the whole array dumped by the JSON library with an indent
// of two, made here piece by piece. A hostile volume lists millions of entries, so each is
// written with a few copies of fixed text and numbers formatted in place, and the array goes
// out in parts of 64 KiB instead of as one document.

namespace vantrel::app {
namespace {

constexpr std::size_t kFlushBytes = 64 * 1024;

// JSON text of a string: written as it is when it holds only printable ASCII that needs no
// escape (every name does), else by jsonString, which escapes, and writes bytes that are not
// UTF-8 (a codec's four letters from a hostile file) so that they come back exactly.
void appendString(std::string& out, std::string_view value) {
    bool plain = true;
    for (const char c : value) plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    if (plain) {
        out += '"';
        out.append(value);
        out += '"';
    } else {
        out += jsonString(value);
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
    void writeName(std::int32_t fileNumber, std::int64_t sectorCount) { at_ = writeEntryName(at_, fileNumber, sectorCount); }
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
std::string realText(double value) { return nlohmann::ordered_json(value).dump(); }

// The array's text, written at a cursor into a buffer that goes out in parts of about 64 KiB:
// each entry is written where it stays, without a copy of its own.
class ArrayWriter {
public:
    explicit ArrayWriter(std::ostream& out) : out_(out), buffer_(new char[kCapacity]) {}

    // Room for bytes more at the cursor (at most kMostEntryBytes), sending what the buffer holds
    // first where it would not fit.
    char* room(std::size_t bytes) {
        if (used_ + bytes > kCapacity) flush();
        return buffer_.get() + used_;
    }
    // The cursor moved on to at, inside the room just asked for.
    void wrote(char* at) {
        used_ = static_cast<std::size_t>(at - buffer_.get());
        if (used_ >= kFlushBytes) flush();
    }
    void write(std::string_view text) {
        if (text.size() > kMostEntryBytes) {
            flush();
            out_.write(text.data(), static_cast<std::streamsize>(text.size()));
            return;
        }
        char* const at = room(text.size());
        std::memcpy(at, text.data(), text.size());
        wrote(at + text.size());
    }
    void flush() {
        out_.write(buffer_.get(), static_cast<std::streamsize>(used_));
        used_ = 0;
    }

    static constexpr std::size_t kMostEntryBytes = 2048;

private:
    static constexpr std::size_t kCapacity = kFlushBytes + kMostEntryBytes;
    std::ostream& out_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

// One entry as a JSON object, laid out as in an array dumped with an indent of two: its keys
// four blanks in, its closing brace two; lead is the text before it.
void writeEntryObject(ArrayWriter& writer, std::string_view lead, const FoundFileList& list, std::int32_t index,
                      const UnreadableSectors& unreadable) {
    const FoundFileList::Shown shown = list.shownEntry(index);
    const std::vector<SectorRange> fileExtents = list.entryExtents(index);
    const UnreadableShare share = unreadable.within(fileExtents);
    const EntryVerdict verdict = withUnreadableSectors(shown.verdict, share);
    const VideoFacts& facts = verdict.facts;
    const std::int64_t length = shown.length;
    // The parts that are seldom there, or need the library, are made first; most entries of a
    // hostile volume have none of them.
    std::string codec;
    if (facts.videoCodec) appendString(codec, *facts.videoCodec);
    const std::optional<double> durationSeconds = verdict.durationSeconds();
    const std::string fps = facts.framesPerSecond ? realText(*facts.framesPerSecond) : std::string();
    const std::string duration = durationSeconds ? realText(*durationSeconds) : std::string();
    // The extents as the library lays out an array of pairs at this depth: each number on a
    // line of its own.
    std::string extents;
    const std::int32_t fragmentCount = list.entryFragmentCount(index);
    for (const SectorRange& extent : fileExtents) {
        extents += extents.empty() ? "[\n      [\n        " : ",\n      [\n        ";
        extents += std::to_string(extent.firstSector);
        extents += ",\n        ";
        extents += std::to_string(extent.sectorCount);
        extents += "\n      ]";
    }
    extents += extents.empty() ? "[]" : "\n    ]";

    constexpr std::size_t kFixedBytes = 512;  // keys, punctuation, the state name and "null"s
    const std::size_t room = kFixedBytes + lead.size() + kMostEntryNameBytes + 9 * TextCursor::kMostDigits +
                             codec.size() + fps.size() + duration.size() + extents.size();
    // An entry whose texts are too long for the writer's room (never one the scan finds) is
    // made apart and copied.
    std::string apart;
    if (room > ArrayWriter::kMostEntryBytes) apart.resize(room);
    char* const first = room > ArrayWriter::kMostEntryBytes ? apart.data() : writer.room(room);
    const auto putOrNull = [](TextCursor& text, const std::string& value) {
        if (value.empty())
            text.put("null");
        else
            text.put(value);
    };
    TextCursor text(first);
    text.put(lead);
    text.put("{\n    \"name\": \"");
    text.writeName(shown.fileNumber, length);  // digits, "-()", letters and a dot only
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
    putOrNull(text, fps);
    text.put(",\n    \"video_codec\": ");
    putOrNull(text, codec);
    text.put(",\n    \"duration_s\": ");
    putOrNull(text, duration);
    text.put(",\n    \"fragments\": ");
    text.putInteger(fragmentCount);
    text.put(",\n    \"extents\": ");
    text.put(extents);
    text.put(",\n    \"unreadable_sectors\": ");
    text.putInteger(share.sectorCount);
    text.put("\n  }");
    if (first == apart.data())
        writer.write(std::string_view(first, static_cast<std::size_t>(text.at() - first)));
    else
        writer.wrote(text.at());
}

}  // namespace

void printEntryJson(const FoundFileList& list, std::ostream& out, const UnreadableSectors& unreadable) {
    const std::int32_t count = list.entryCount();
    if (count == 0) {
        out << "[]\n";
        return;
    }
    ArrayWriter writer(out);
    for (std::int32_t i = 0; i < count; ++i) writeEntryObject(writer, i == 0 ? "[\n  " : ",\n  ", list, i, unreadable);
    writer.write("\n]\n");
    writer.flush();
}

}  // namespace vantrel::app
