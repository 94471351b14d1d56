#include "carve/EntryName.h"

#include <charconv>
#include <cstring>

namespace vantrel {
namespace {

constexpr std::int64_t kSectorsPerMiB = 2'048;

}  // namespace

std::string sizeLabel(std::int64_t sectorCount) {
    if (sectorCount >= kSectorsPerMiB) return std::to_string(sectorCount / kSectorsPerMiB) + "MB";
    return std::to_string(sectorCount / 2) + "KB";
}

std::string entryNameFor(std::int32_t fileNumber, std::int64_t sectorCount) {
    return std::string(EntryNameText(fileNumber, sectorCount).view());
}

EntryNameText::EntryNameText(std::int32_t fileNumber, std::int64_t sectorCount) {
    char* at = chars_.data();
    char* const end = chars_.data() + chars_.size();
    const auto put = [&](const char* text) {
        const std::size_t length = std::strlen(text);
        std::memcpy(at, text, length);
        at += length;
    };
    at = std::to_chars(at, end, fileNumber).ptr;
    put("-(");
    const bool inMiB = sectorCount >= kSectorsPerMiB;
    at = std::to_chars(at, end, inMiB ? sectorCount / kSectorsPerMiB : sectorCount / 2).ptr;
    put(inMiB ? "MB).AVI" : "KB).AVI");
    size_ = static_cast<std::size_t>(at - chars_.data());
}

}  // namespace vantrel
