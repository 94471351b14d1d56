#pragma once
// Raw reads of fixed size underneath any file system, through the kernel services.
//
// Read contract (all three reads): each call opens the device, positions it at
// sector * 512, reads and closes it again. The result is
//  - empty when the device cannot be opened (no such drive, no rights to raw access);
//  - otherwise exactly the read's fixed size, holding what the device delivered and zero
//    bytes wherever it delivered nothing: past the device's end, and in sectors that cannot
//    be read.
// A failed read is retried in smaller pieces, down to single sectors, so that only the
// sectors that really cannot be read come back as zeros; lastReport() counts them.
// A buffer once returned never changes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/DriveLetter.h"
#include <vector>

#include "disk/ByteBuffer.h"

namespace vantrel {

struct ReadReport {
    bool opened = false;                  // false: the device could not be opened
    std::int64_t unreadableSectors = 0;   // sectors zeroed because the device failed them
    std::int64_t firstUnreadableSector = -1;
    std::int64_t bytesDelivered = 0;      // by the device, retries included
};

class SectorReader {
public:
    // 100,000 sectors (51,200,000 bytes) of the volume "\\.\<letter>:".
    ByteBuffer readChunk(DriveLetter driveLetter, std::int64_t sector);
    // 16 sectors (8,192 bytes) of the volume.
    ByteBuffer readBlock(DriveLetter driveLetter, std::int64_t sector);
    // One sector of "\\.\PhysicalDrive<deviceNumber>"; -1 names no drive.
    ByteBuffer readPhysicalSector(std::int32_t deviceNumber, std::int64_t sector);
    // sectorCount sectors (at most one chunk) of the volume, for the last part of a copy and
    // for the sample, where a whole chunk would be read only to be cut.
    ByteBuffer readSectors(DriveLetter driveLetter, std::int64_t sector, std::int64_t sectorCount);
    // Whether the volume can be opened for reading at all.
    bool canOpen(DriveLetter driveLetter);

    // What happened in the most recent read of any of the three kinds.
    const ReadReport& lastReport() const { return lastReport_; }
    // Bytes the device delivered to this reader over all its reads so far: what a scan costs
    // in reading, beside the volume's own size.
    std::int64_t bytesReadTotal() const { return bytesReadTotal_; }

    // The most recent result of each read, kept until the next read of its kind.
    ByteBuffer chunkSlot() const { return viewOf(chunkSlot_); }
    ByteBuffer blockSlot() const { return viewOf(blockSlot_); }
    ByteBuffer sectorSlot() const { return viewOf(sectorSlot_); }

    static std::string volumePath(DriveLetter driveLetter);
    static std::string physicalDrivePath(std::int32_t deviceNumber);

private:
    // Uninitialised bytes for reads of up to capacity() bytes; the reader fills or zeroes
    // the first size() of them, which is what a caller sees.
    class ReadStorage {
    public:
        explicit ReadStorage(std::size_t capacityBytes);
        ~ReadStorage();
        ReadStorage(const ReadStorage&) = delete;
        ReadStorage& operator=(const ReadStorage&) = delete;
        std::uint8_t* data() const { return bytes_; }
        std::size_t capacity() const { return capacityBytes_; }
        std::size_t size() const { return sizeBytes_; }
        void setSize(std::size_t sizeBytes) { sizeBytes_ = sizeBytes; }

    private:
        std::uint8_t* bytes_;
        std::size_t capacityBytes_;
        std::size_t sizeBytes_ = 0;
    };
    using Storage = std::shared_ptr<ReadStorage>;
    static ByteBuffer viewOf(const Storage& storage);

    // capacityBytes: what the slot's storage is made for, so reads of varying size can reuse it.
    ByteBuffer readFixed(const std::string& devicePath, std::int64_t sector, std::size_t byteCount,
                         Storage& slot, std::size_t capacityBytes);

    Storage chunkSlot_;
    Storage blockSlot_;
    Storage sectorSlot_;
    Storage partSlot_;
    ReadReport lastReport_;
    std::int64_t bytesReadTotal_ = 0;
};

}  // namespace vantrel
