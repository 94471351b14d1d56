#pragma once
// Reads of a few sectors at a time through a device held open, keeping the sectors read last:
// reassembly looks at the same sectors again and again (the first entries of every index on
// the volume for every file it rebuilds, a candidate cluster's headers and then the same ones
// as the file is walked on), and each second look would be another read of the device, in
// bytes and in calls. Larger reads (a file's whole index) go to the device and are not kept.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "disk/SectorReader.h"
#include "platform/DriveLetter.h"

namespace vantrel {

class RecentSectors {
public:
    // The sectors of reads of at most kMostSectorsKeptPerRead sectors; the oldest go first.
    static constexpr std::size_t kKeptSectors = 8192;  // 4 MiB
    static constexpr std::int64_t kMostSectorsKeptPerRead = 16;

    RecentSectors(SectorReader& reader, DriveLetter driveLetter, std::size_t keptSectors = kKeptSectors);

    // byteCount bytes from firstByte on (at most a chunk's worth); empty when the device cannot
    // be read. Past the device's end and in sectors it failed, zeros, as the reader gives them.
    std::vector<std::uint8_t> read(std::int64_t firstByte, std::size_t byteCount);

private:
    const std::uint8_t* kept(std::int64_t sector) const;
    void keep(std::int64_t sector, const std::uint8_t* bytes);

    SectorReader::ChunkCursor device_;
    std::size_t keptSectors_;
    std::unordered_map<std::int64_t, std::size_t> slotOf_;
    std::vector<std::int64_t> sectorIn_;  // of each slot; -1: none
    std::vector<std::uint8_t> bytes_;     // the slots' sectors
    std::size_t nextSlot_ = 0;            // the slot the next sector kept takes
};

}  // namespace vantrel
