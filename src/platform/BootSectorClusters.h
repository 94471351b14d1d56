#pragma once
// Where a FAT, exFAT or NTFS volume keeps its clusters, read from its boot sector: the size of
// a cluster and the first sector of the data area on which the cluster grid is laid. A quick
// format writes a new boot sector, nearly always with the cluster size of the old one, so these
// facts also describe where the files of before the format began. Pure: decides from the bytes
// given.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vantrel::platform {

struct BootSectorClusters {
    std::string fileSystem;                // "FAT12", "FAT16", "FAT32", "exFAT" or "NTFS"
    std::int64_t clusterSectors = 0;       // in 512-byte sectors, a power of two
    std::int64_t firstClusterSector = 0;   // from the boot sector's own sector, in 512-byte sectors
};

// The cluster layout of the boot sector, or nothing when the bytes are not the boot sector of
// one of those file systems, or when its fields do not give a layout of whole 512-byte sectors
// (a cluster or sector smaller than 512 bytes, a size that is not a power of two).
// FAT: the data area follows the reserved sectors, the FATs and (FAT12/16) the root folder.
// exFAT: the cluster heap offset. NTFS: cluster 0 is the boot sector's own.
std::optional<BootSectorClusters> bootSectorClusters(std::span<const std::uint8_t> bootSector);

}  // namespace vantrel::platform
