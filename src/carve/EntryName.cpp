#include "carve/EntryName.h"

namespace vantrel {

std::string sizeLabel(std::int64_t sectorCount) {
    if (sectorCount >= 2'048) return std::to_string(sectorCount / 2'048) + "MB";
    return std::to_string(sectorCount / 2) + "KB";
}

std::string entryNameFor(std::int32_t fileNumber, std::int64_t sectorCount) {
    return std::to_string(fileNumber) + "-(" + sizeLabel(sectorCount) + ").AVI";
}

}  // namespace vantrel
