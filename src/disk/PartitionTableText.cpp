#include "disk/PartitionTableText.h"

#include "text/HexText.h"

namespace vantrel {
namespace {
constexpr std::size_t kTableDigits = 132;  // bytes 446 to 511
constexpr std::int64_t kLayoutGapSectors = 63;
}  // namespace

PartitionTableText::PartitionTableText(const ByteBuffer& sector) {
    const std::string hex = text::bytesToHex(sector.bytes());
    if (hex.size() >= kTableDigits) tableHex_ = hex.substr(hex.size() - kTableDigits);
}

std::string PartitionTableText::entryType(int entry) const {
    const std::size_t position = 8 + 32 * static_cast<std::size_t>(entry - 1);  // 0-based digit
    if (tableHex_.size() < position + 2) return {};
    return tableHex_.substr(position, 2);
}

std::int64_t PartitionTableText::entrySectorCount(int entry) const {
    const std::size_t position = 24 + 32 * static_cast<std::size_t>(entry - 1);
    if (tableHex_.size() < position + 8) return 0;
    return text::hexLeToInt(std::string_view(tableHex_).substr(position, 8));
}

std::int64_t partitionSectorsByLayout(std::int32_t ordinal,
                                      const std::function<ByteBuffer(std::int64_t sector)>& readDriveSector) {
    const PartitionTableText masterTable(readDriveSector(0));
    std::int64_t result = 0;

    if (masterTable.isExtended(2)) {
        PartitionTableText table = masterTable;
        std::int64_t recordSector = 0;
        for (std::int32_t pass = 1; pass < ordinal; ++pass) {
            recordSector += table.entrySectorCount(1) + kLayoutGapSectors;
            table = PartitionTableText(readDriveSector(recordSector));
            result = table.entrySectorCount(1);
        }
    }

    // Primary entries override the walk; entries 3 and 4 only when they are in use.
    if (ordinal == 1 && !masterTable.isExtended(1)) result = masterTable.entrySectorCount(1);
    else if (ordinal == 2 && !masterTable.isExtended(2)) result = masterTable.entrySectorCount(2);
    else if (ordinal == 3 && !masterTable.isExtended(3) && !masterTable.isUnused(3)) result = masterTable.entrySectorCount(3);
    else if (ordinal == 4 && !masterTable.isExtended(4) && !masterTable.isUnused(4)) result = masterTable.entrySectorCount(4);
    return result;
}

}  // namespace vantrel
