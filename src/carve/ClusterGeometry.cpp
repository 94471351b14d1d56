/*
 * Works out a volume's cluster grid from its boot sectors or, failing those, from where files
 * begin. findVolumeBootSectors gathers the candidates, and chooseClusterGeometry tests them
 * against the file starts before it falls back to inference. Either way the grid comes down to a
 * cluster size and an offset below it, which the ClusterGeometry methods use to place a sector.
 * Sector numbers count from the start of the volume throughout.
 */
#include "carve/ClusterGeometry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <sstream>

#include "platform/SectorSize.h"

namespace vantrel {

namespace {

// Keeps the remainder in 0 to divisor - 1 for negative values too, where % alone would go below
// zero: modulo(-3, 8) is 5. The divisor must be positive.
std::int64_t modulo(std::int64_t value, std::int64_t divisor) {
    const std::int64_t rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

std::string sizeText(std::int64_t clusterSectors) {
    const std::int64_t bytes = clusterSectors * kSectorBytes;
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " B";
}

std::int32_t startsOffGrid(std::span<const std::int64_t> starts, std::int64_t clusterSectors, std::int64_t offset) {
    std::int32_t off = 0;
    for (const std::int64_t start : starts)
        if (modulo(start - offset, clusterSectors) != 0) ++off;
    return off;
}

std::string countText(std::int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::int64_t ClusterGeometry::clusterBytes() const { return clusterSectors * kSectorBytes; }

// known() has to be tested first: without a grid clusterSectors is 0 and cannot divide.
bool ClusterGeometry::isClusterStart(std::int64_t sector) const {
    return known() && modulo(sector - gridOffsetSectors, clusterSectors) == 0;
}

// With clusters of 8 sectors at offset 3, sector 13 gives 13 - 2 = 11. A sector before the offset
// can give a negative start: sector 1 gives -5. Without a grid the sector comes back unchanged.
std::int64_t ClusterGeometry::clusterStartOf(std::int64_t sector) const {
    if (!known()) return sector;
    return sector - modulo(sector - gridOffsetSectors, clusterSectors);
}

std::vector<VolumeBootSector> findVolumeBootSectors(const platform::SectorSource& readSector,
                                                    std::uint64_t volumeBytes) {
    std::vector<VolumeBootSector> found;
    std::array<std::uint8_t, kSectorBytes> sector{};
    const auto bootSectorAt = [&](std::uint64_t sectorNumber) {
        if (!readSector(sectorNumber, sector)) return;
        if (const auto clusters = platform::bootSectorClusters(sector)) {
            VolumeBootSector boot{static_cast<std::int64_t>(sectorNumber), *clusters};
            // The decoded position is relative to the boot sector, so adding the boot sector's own
            // place makes it a sector of the volume, comparable with the file starts.
            boot.clusters.firstClusterSector += boot.sector;
            found.push_back(std::move(boot));
        }
    };
    // A boot sector at 0 means the volume is not partitioned, so the partition table is decoded
    // only when none is found there.
    bootSectorAt(0);
    if (!found.empty()) return found;
    const platform::PartitionTable table = platform::decodePartitionTable(readSector, volumeBytes);
    for (const platform::Partition& partition : table.partitions)
        bootSectorAt(partition.firstByte / kSectorBytes);
    return found;
}

ClusterGeometry chooseClusterGeometry(std::span<const VolumeBootSector> bootSectors,
                                      std::span<const std::int64_t> fileStartSectors) {
    ClusterGeometry geometry;
    geometry.fileStarts = static_cast<std::int32_t>(fileStartSectors.size());
    const std::string startsText = countText(geometry.fileStarts, "file start", "file starts");

    for (const VolumeBootSector& boot : bootSectors) {
        const std::int64_t clusterSectors = boot.clusters.clusterSectors;
        const std::int64_t offset = modulo(boot.clusters.firstClusterSector, clusterSectors);
        const std::int32_t off = startsOffGrid(fileStartSectors, clusterSectors, offset);
        // The first boot sector is kept even when starts contradict it, so that the reason can
        // name it; a later one replaces it only by holding every start. With no starts, off is 0
        // and the first wins.
        if (geometry.fileSystem.empty() || (off == 0 && geometry.startsOffGrid != 0)) {
            geometry.fileSystem = boot.clusters.fileSystem;
            geometry.clusterSectors = clusterSectors;
            geometry.gridOffsetSectors = offset;
            geometry.startsOffGrid = off;
        }
        if (off == 0) break;
    }
    if (!geometry.fileSystem.empty() && geometry.startsOffGrid == 0) {
        geometry.source = GeometrySource::bootSector;
        geometry.reason = "the " + geometry.fileSystem + " boot sector gives clusters of " +
                          sizeText(geometry.clusterSectors) + ", and " +
                          (geometry.fileStarts == 0 ? std::string("no file start was found to check them")
                                                    : "all " + startsText + " lie on that grid");
        return geometry;
    }
    std::string bootText;
    if (!geometry.fileSystem.empty())
        bootText = "the " + geometry.fileSystem + " boot sector's clusters of " + sizeText(geometry.clusterSectors) +
                   " do not hold " + std::to_string(geometry.startsOffGrid) + " of the " + startsText + "; ";
    else
        bootText = "no boot sector; ";

    // Sorting makes front() the smallest start, so no difference below is negative, and removing
    // duplicates keeps a repeated start from counting as further evidence.
    std::vector<std::int64_t> starts(fileStartSectors.begin(), fileStartSectors.end());
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // Every start lies on the grid of a power of two that divides every difference between
    // starts: the lowest bit set in any difference is the largest such grid.
    std::uint64_t differenceBits = 0;
    for (const std::int64_t start : starts) differenceBits |= static_cast<std::uint64_t>(start - starts.front());
    // Starts 100, 164, 228 and 356 differ from the first by 64, 128 and 256; their OR is 448,
    // whose lowest bit is 64. Zero means fewer than two distinct starts.
    const std::int64_t largestGrid =
        differenceBits == 0 ? 0 : static_cast<std::int64_t>(differenceBits & (~differenceBits + 1));
    // Capping keeps every start on the grid, since a smaller power of two divides whatever a
    // larger one does.
    const std::int64_t inferred = std::min(largestGrid, kMostClusterSectors);

    // Drops the contradicted grid but leaves fileSystem and startsOffGrid as the record of what
    // was rejected; source is still none for the early returns below.
    geometry.clusterSectors = 0;
    geometry.gridOffsetSectors = 0;
    if (static_cast<std::int32_t>(starts.size()) < kLeastStartsToInfer) {
        geometry.reason = bootText + "too few file starts (" + std::to_string(starts.size()) +
                          ") to infer the clusters; fragmented files are not reassembled";
        return geometry;
    }
    if (inferred < kLeastInferredClusterSectors) {
        geometry.reason = bootText + "the " + std::to_string(starts.size()) +
                          " file starts lie on no grid of 4 KiB or more; fragmented files are not reassembled";
        return geometry;
    }
    geometry.source = GeometrySource::inferred;
    geometry.clusterSectors = inferred;
    // Any start would give the same offset, as all differ by multiples of the grid: 100 and 164
    // both leave 36 on a grid of 64.
    geometry.gridOffsetSectors = modulo(starts.front(), inferred);
    geometry.reason = bootText + "clusters of " + sizeText(inferred) + " inferred from " +
                      std::to_string(starts.size()) + " file starts";
    return geometry;
}

const char* geometrySourceName(GeometrySource source) {
    switch (source) {
        case GeometrySource::bootSector: return "boot_sector";
        case GeometrySource::inferred: return "inferred";
        case GeometrySource::none: break;
    }
    return "none";
}

}  // namespace vantrel
