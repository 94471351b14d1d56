#include "platform/BootSectorClusters.h"

#include "platform/FileSystemProbe.h"
#include "platform/LittleEndianReader.h"
#include "platform/SectorSize.h"

namespace vantrel::platform {

namespace {

bool isPowerOfTwo(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Bytes of the volume's own sectors into 512-byte sectors; nothing when they are not whole.
std::optional<std::int64_t> inSectors(std::uint64_t bytes) {
    if (bytes == 0 || bytes % kSectorBytes != 0) return std::nullopt;
    return static_cast<std::int64_t>(bytes / kSectorBytes);
}

std::optional<BootSectorClusters> layoutOf(const std::string& fileSystem, std::uint64_t clusterBytes,
                                           std::uint64_t firstClusterByte) {
    if (!isPowerOfTwo(clusterBytes)) return std::nullopt;
    const auto clusterSectors = inSectors(clusterBytes);
    if (!clusterSectors || firstClusterByte % kSectorBytes != 0) return std::nullopt;
    return BootSectorClusters{fileSystem, *clusterSectors, static_cast<std::int64_t>(firstClusterByte / kSectorBytes)};
}

std::optional<BootSectorClusters> fatLayout(const std::string& kind, std::span<const std::uint8_t> bootSector) {
    const FatParameterBlock fat = readFatParameterBlock(bootSector);
    return layoutOf(kind, fat.bytesPerSector * fat.sectorsPerCluster, fat.firstDataSector() * fat.bytesPerSector);
}

std::optional<BootSectorClusters> exfatLayout(const LittleEndianReader& r) {
    const unsigned bytesPerSectorShift = r.u8(108);
    const unsigned sectorsPerClusterShift = r.u8(109);
    // exFAT allows sectors of 512 B to 4 KiB and clusters of at most 32 MiB.
    if (bytesPerSectorShift < 9 || bytesPerSectorShift > 12 || bytesPerSectorShift + sectorsPerClusterShift > 25)
        return std::nullopt;
    const std::uint64_t bytesPerSector = std::uint64_t{1} << bytesPerSectorShift;
    return layoutOf("exFAT", bytesPerSector << sectorsPerClusterShift, std::uint64_t{r.u32(88)} * bytesPerSector);
}

std::optional<BootSectorClusters> ntfsLayout(const LittleEndianReader& r) {
    const std::uint64_t bytesPerSector = r.u16(11);
    const std::uint8_t clusterField = r.u8(13);
    if (!isPowerOfTwo(bytesPerSector)) return std::nullopt;
    // Up to 128 the field counts sectors; above, it is a negative power of two of bytes
    // (mkntfs writes 0xEF for clusters of 128 KiB and more).
    std::uint64_t clusterBytes = 0;
    if (clusterField <= 0x80) {
        clusterBytes = bytesPerSector * clusterField;
    } else {
        const unsigned shift = 256u - clusterField;
        if (shift > 31) return std::nullopt;
        clusterBytes = std::uint64_t{1} << shift;
    }
    return layoutOf("NTFS", clusterBytes, 0);
}

}  // namespace

std::optional<BootSectorClusters> bootSectorClusters(std::span<const std::uint8_t> bootSector) {
    const LittleEndianReader r(bootSector);
    if (!r.fits(0, kSectorBytes)) return std::nullopt;
    const std::string fileSystem = probeFileSystem(bootSector.first(kSectorBytes));
    if (fileSystem == "NTFS") return ntfsLayout(r);
    if (fileSystem == "exFAT") return exfatLayout(r);
    if (fileSystem.rfind("FAT", 0) == 0) return fatLayout(fileSystem, bootSector);
    return std::nullopt;
}

}  // namespace vantrel::platform
