#pragma once
// Names of found files: "<number>-(<size>).AVI". The first eight characters are the
// eight-digit file number, which the sample export offers as its file name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// sectorCount sectors of 512 bytes: at least 2,048 sectors (1 MiB) -> whole MiB + "MB",
// else whole KiB + "KB". Always rounded down.
std::string sizeLabel(std::int64_t sectorCount);

std::string entryNameFor(std::int32_t fileNumber, std::int64_t sectorCount);

// The longest name: two 20-digit numbers and the rest.
inline constexpr std::size_t kMostEntryNameBytes = 48;
// Writes the name at at, which has room for kMostEntryNameBytes, and returns where it ended:
// for a listing of millions of entries, written where it goes.
char* writeEntryName(char* at, std::int32_t fileNumber, std::int64_t sectorCount);

// The same name in a fixed buffer: a listing of millions of entries makes one for each, and
// a string for each would cost an allocation.
class EntryNameText {
public:
    EntryNameText() = default;  // empty
    EntryNameText(std::int32_t fileNumber, std::int64_t sectorCount);
    std::string_view view() const { return {chars_.data(), size_}; }

private:
    // Left unset past size_: a listing makes millions.
    std::array<char, kMostEntryNameBytes> chars_;
    std::size_t size_ = 0;
};

}  // namespace vantrel
