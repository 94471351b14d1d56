#include "platform/DriveLayout.h"

#include <algorithm>

#include "platform/FileSystemProbe.h"
#include "platform/PartitionTable.h"

namespace vantrel::platform {

namespace {

std::string fileSystemAt(const DriveFile& drive, std::uint64_t firstByte, std::uint64_t lengthBytes) {
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(lengthBytes, kFileSystemProbeBytes)));
    if (!drive.readAt(firstByte, head)) return "";
    return probeFileSystem(head);
}

}  // namespace

std::vector<Volume> findVolumes(const DriveFile& drive) {
    const SectorSource readSector = [&drive](std::uint64_t sectorNumber, std::span<std::uint8_t, 512> sector) {
        if (sectorNumber >= drive.lengthBytes / kSectorBytes) return false;
        return drive.readAt(sectorNumber * kSectorBytes, sector);
    };
    const PartitionTable table = decodePartitionTable(readSector, drive.lengthBytes);

    std::vector<Volume> volumes;
    for (const Partition& p : table.partitions) {
        Volume v;
        v.partitionNumber = p.number;
        v.firstByte = p.firstByte;
        v.lengthBytes = p.lengthBytes;
        volumes.push_back(v);
    }
    if (volumes.empty()) return {wholeDriveVolume(drive)};
    for (Volume& v : volumes) v.fileSystem = fileSystemAt(drive, v.firstByte, v.lengthBytes);
    return volumes;
}

Volume wholeDriveVolume(const DriveFile& drive) {
    Volume whole;
    whole.lengthBytes = drive.lengthBytes;
    whole.fileSystem = fileSystemAt(drive, 0, drive.lengthBytes);
    return whole;
}

}  // namespace vantrel::platform
