#pragma once
// The four entries of a master or extended boot record, read the way the volume sizer reads
// them: the sector's last 66 bytes as upper-case hex text. Entry k (1 to 4) has its type at
// digits 9-10 and its little-endian sector count at digits 25-32 of its 32-digit group.
// A sector that could not be read gives an empty table: no type matches anything and every
// count is 0.

#include <cstdint>
#include <functional>
#include <string>

#include "disk/ByteBuffer.h"

namespace vantrel {

class PartitionTableText {
public:
    explicit PartitionTableText(const ByteBuffer& sector);

    std::string entryType(int entry) const;          // two hex digits, or "" for an empty table
    std::int64_t entrySectorCount(int entry) const;  // unsigned 32-bit value, 0 for an empty table
    bool isExtended(int entry) const { return entryType(entry) == "0F"; }
    bool isUnused(int entry) const { return entryType(entry) == "00"; }

private:
    std::string tableHex_;  // 132 digits, or empty
};

// Sector count of the ordinal-th volume of a drive (1-based, in letter order) from its
// partition tables alone, by the fixed layout: partition 1 at sector 63, the extended
// partition in entry 2 right after it, each logical partition 63 sectors after its extended
// boot record and the next record right after the logical partition. Start fields and link
// entries are not consulted. 0 when no rule applies.
std::int64_t partitionSectorsByLayout(std::int32_t ordinal,
                                      const std::function<ByteBuffer(std::int64_t sector)>& readDriveSector);

}  // namespace vantrel
