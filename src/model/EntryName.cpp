/*
 * Builds the display name of a found file from its number and its length in sectors.
 * writeEntryName does the formatting into a caller's buffer; EntryNameText wraps it with storage
 * of its own, and entryNameFor copies that into a string.
 */
#include "model/EntryName.h"

#include <charconv>
#include <cstring>

namespace vantrel {
namespace {

constexpr std::int64_t kSectorsPerMiB = 2'048;

struct SizeInUnit {
    std::int64_t count;
    const char* unit;
};

// Whole MiB from 2,048 sectors on, whole KiB below.
SizeInUnit sizeInUnit(std::int64_t sectorCount) {
    // Integer division drops the remainder: 5,000 sectors give 2 MB, and 2,047 give 1023 KB.
    if (sectorCount >= kSectorsPerMiB) return {sectorCount / kSectorsPerMiB, "MB"};
    return {sectorCount / 2, "KB"};
}

}  // namespace

std::string sizeLabel(std::int64_t sectorCount) {
    const SizeInUnit size = sizeInUnit(sectorCount);
    return std::to_string(size.count) + size.unit;
}

std::string entryNameFor(std::int32_t fileNumber, std::int64_t sectorCount) {
    return std::string(EntryNameText(fileNumber, sectorCount).view());
}

EntryNameText::EntryNameText(std::int32_t fileNumber, std::int64_t sectorCount) {
    size_ = static_cast<std::size_t>(writeEntryName(chars_.data(), fileNumber, sectorCount) - chars_.data());
}

// No terminating zero is written, so the returned pointer is the sole mark of the end. Number
// 10000001 with 5,000 sectors gives "10000001-(2MB).AVI".
char* writeEntryName(char* at, std::int32_t fileNumber, std::int64_t sectorCount) {
    char* const end = at + kMostEntryNameBytes;
    // Captures at by reference, so each piece moves the write position for the next one.
    const auto put = [&](const char* text) {
        const std::size_t length = std::strlen(text);
        std::memcpy(at, text, length);
        at += length;
    };
    at = std::to_chars(at, end, fileNumber).ptr;
    put("-(");
    const SizeInUnit size = sizeInUnit(sectorCount);
    at = std::to_chars(at, end, size.count).ptr;
    put(size.unit);
    put(").AVI");
    return at;
}

}  // namespace vantrel
