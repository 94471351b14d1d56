#pragma once
// The cluster grid of the volume being scanned: how large a cluster is and on which sectors
// clusters begin. A file system stores a file in clusters, so a file begins at a cluster's
// first sector and a fragmented file breaks only at a cluster boundary; reassembly looks for a
// file's next fragment at cluster starts only, and a wrong grid would make it resume a file in
// the middle of a cluster.
//
// The grid comes from the volume's boot sector when there is one and the files found agree
// with it (every file start on the grid), and is otherwise inferred from the file starts
// alone: a grid that the evidence contradicts is never used.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/BootSectorClusters.h"
#include "platform/PartitionTable.h"

namespace vantrel {

enum class GeometrySource {
    none,        // no grid: reassembly is skipped
    bootSector,  // a boot sector's, confirmed by the file starts (or with none to check)
    inferred,    // from the file starts alone
};

struct ClusterGeometry {
    GeometrySource source = GeometrySource::none;
    std::int64_t clusterSectors = 0;     // 0 when there is no grid
    std::int64_t gridOffsetSectors = 0;  // clusters begin at sectors s with s % clusterSectors == this
    std::string fileSystem;              // of the boot sector used or contradicted; "" when none was found
    std::int32_t fileStarts = 0;         // file starts the grid was checked against or inferred from
    std::int32_t startsOffGrid = 0;      // of those, how many the boot sector's grid did not hold
    std::string reason;                  // one sentence: why this grid, or why none

    bool known() const { return source != GeometrySource::none; }
    std::int64_t clusterBytes() const;
    bool isClusterStart(std::int64_t sector) const;
    // The first sector of the cluster that holds the sector.
    std::int64_t clusterStartOf(std::int64_t sector) const;
};

// A boot sector found on the volume, its data area in sectors of the volume.
struct VolumeBootSector {
    std::int64_t sector = 0;  // where it lies: 0, or a partition's first sector
    platform::BootSectorClusters clusters;
};

// Boot sectors of the volume: its sector 0, or when sector 0 holds a partition table, the
// first sector of each partition. A sector that cannot be read is left out.
std::vector<VolumeBootSector> findVolumeBootSectors(const platform::SectorSource& readSector,
                                                    std::uint64_t volumeBytes);

// Smallest and largest grids inferred from file starts: below 4 KiB the starts are more
// likely irregular than clustered (and a search over sectors would cost too much), and no
// file system uses clusters above 32 MiB.
inline constexpr std::int64_t kLeastInferredClusterSectors = 8;
inline constexpr std::int64_t kMostClusterSectors = 65'536;
// File starts needed to infer a grid: with fewer, a grid twice too large is too likely.
inline constexpr std::int32_t kLeastStartsToInfer = 4;

// The grid for the file starts found (any order), from the boot sectors found:
//  - the first boot sector whose grid holds every start (or the first one, when there are no
//    starts to check it against);
//  - else the largest power-of-two grid that holds every start, when at least
//    kLeastStartsToInfer distinct starts give one of kLeastInferredClusterSectors sectors or more
//    (capped at kMostClusterSectors);
//  - else none, with the reason.
ClusterGeometry chooseClusterGeometry(std::span<const VolumeBootSector> bootSectors,
                                      std::span<const std::int64_t> fileStartSectors);

// "boot_sector", "inferred", "none".
const char* geometrySourceName(GeometrySource source);

}  // namespace vantrel
