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
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/DriveLetter.h"
#include "platform/SectorSize.h"
#include <vector>

#include "disk/ByteBuffer.h"
#include "disk/PieceSource.h"
#include "disk/ReadStorage.h"
#include "disk/SectorRange.h"
#include "disk/UnreadableSectors.h"

namespace vantrel {

struct ReadReport {
    bool opened = false;                  // false: the device could not be opened
    std::int64_t unreadableSectors = 0;   // sectors zeroed because the device failed them
    std::int64_t firstUnreadableSector = -1;
    std::int64_t bytesDelivered = 0;      // by the device, retries included
    // Where those sectors lie, in rising order, runs of neighbours joined: a read that serves
    // several files at once (the one-pass recovery) names each file's own.
    std::vector<SectorRange> unreadableRanges;
};

class SectorReader {
public:
    SectorReader() = default;
    ~SectorReader();
    SectorReader(const SectorReader&) = delete;
    SectorReader& operator=(const SectorReader&) = delete;

    // 100,000 sectors (51,200,000 bytes) of the volume "\\.\<letter>:".
    ByteBuffer readChunk(DriveLetter driveLetter, std::int64_t sector);
    class ChunkCursor;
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
    // Bytes the device delivered to this reader over all its reads so far (pieces a piece
    // source copied from the system's cache for it included): what a scan costs in reading,
    // beside the volume's own size.
    std::int64_t bytesReadTotal() const { return bytesReadTotal_; }
    // Times this reader opened the volume: once for every read (a chunk's pieces share one)
    // and every look whether it opens. What a scan costs in calls to the device, however few
    // bytes each read.
    std::int64_t volumeOpensTotal() const { return volumeOpensTotal_; }
    // Every sector this reader's reads met unreadable since it was made or last told to
    // forget them: what tells a found file that some of its sectors hold zeros, not data.
    const UnreadableSectors& unreadableSectorsMet() const { return unreadableMet_; }
    // Counts the reads of another reader, done for this one's work on another thread, as this
    // one's: their bytes, their opens and the unreadable sectors they met.
    void countReadsOf(const SectorReader& helper);
    void forgetUnreadableSectorsMet() { unreadableMet_.clear(); }

    // Chunk cursors made from now on take their pieces from the source where it has them
    // (nullptr: none); it must outlive them.
    void setPieceSource(PieceSource* source) { pieceSource_ = source; }

    static std::string volumePath(DriveLetter driveLetter);
    static std::string physicalDrivePath(std::int32_t deviceNumber);

private:
    PieceSource* pieceSource_ = nullptr;
    friend class ChunkCursor;

    using Storage = StorageSlot;

    // capacityBytes: what the slot's storage is made for, so reads of varying size can reuse it.
    ByteBuffer readFixed(const std::string& devicePath, std::int64_t sector, std::size_t byteCount,
                         Storage& slot, std::size_t capacityBytes);
    // The read itself, through a device already open: byteCount bytes from sector on into the
    // slot, zeros where the device delivered nothing; lastReport_ tells what it met.
    ByteBuffer readThrough(std::intptr_t handle, std::int64_t sector, std::size_t byteCount, Storage& slot,
                           std::size_t capacityBytes);
    // The bytes of sectorCount sectors, at most a chunk's.
    static std::size_t partBytes(std::int64_t sectorCount);
    // Closes the device a finished ChunkCursor left open, if any; every open calls it once it
    // has opened its own device, so that a volume read chunk after chunk is never closed in
    // between.
    void closeHandedOver();

    // The slots of the three reads: each holds its read's most recent buffer until the next
    // read of its kind, which reuses the storage when no caller still holds it, and lets it
    // go when the device does not open. They live as long as the reader, which the module's
    // session keeps until the library unloads. Callers get the buffer as the read's result,
    // so nothing reads a slot back.
    Storage chunkSlot_;
    Storage blockSlot_;
    Storage sectorSlot_;
    Storage partSlot_;
    // Of ChunkCursor: one piece each. A listener that works on a piece on another thread holds
    // it for a while; the next piece then goes to another slot instead of to fresh pages, the
    // slot used last first, whose bytes are still in the processor's cache.
    StorageRing<8> pieceSlots_;
    Storage restSlot_;   // of ChunkCursor: the rest of a chunk
    Storage asideSlot_;  // of ChunkCursor: a read elsewhere
    // Adds the report's unreadable sectors to unreadableMet_.
    void noteUnreadable(const ReadReport& report);

    // The device of the last ChunkCursor that handed out its whole chunk, still open: Linux
    // drops a block device's cache when its last descriptor closes, so closing it between two
    // chunks would throw away what the kernel read ahead past the first (megabytes) and have
    // the second read it again.
    std::intptr_t handedOver_ = -1;
    ReadReport lastReport_;
    UnreadableSectors unreadableMet_;
    std::int64_t bytesReadTotal_ = 0;
    std::int64_t volumeOpensTotal_ = 0;
};

// The 100,000 sectors readChunk would return, handed out piece by piece: each piece is read
// into one buffer that every piece reuses, so a scan that looks at every byte once finds each
// piece still in the processor's cache, and spends nothing on writing 51 MB to memory and
// reading it back. The pieces hold exactly what readChunk would: zeros past the device's end
// and in sectors the device failed. The device stays open from the cursor's making to its end;
// a cursor that handed out its whole chunk leaves it open until the reader's next open, so
// that the next chunk finds in the system's cache what was read ahead past this one. What the
// pieces covered is released from that cache as the cursor moves on (a block device on Linux
// would otherwise keep the whole volume in memory while the reader holds it open).
class SectorReader::ChunkCursor {
public:
    // pieceBytes: a multiple of 512 up to a chunk.
    ChunkCursor(SectorReader& reader, DriveLetter driveLetter, std::int64_t firstSector, std::size_t pieceBytes);
    ~ChunkCursor();
    ChunkCursor(const ChunkCursor&) = delete;
    ChunkCursor& operator=(const ChunkCursor&) = delete;

    // False when the device cannot be opened: no piece comes then.
    bool opened() const { return opened_; }

    // The next piece, empty after the chunk's last. A piece kept by its receiver never changes.
    ByteBuffer next();
    std::int64_t pieceFirstSector() const { return pieceFirstSector_; }
    // Where the piece next() hands out next begins.
    std::int64_t nextPieceFirstSector() const { return firstSector_ + static_cast<std::int64_t>(nextOffset_) / kSectorBytes; }
    // The sectors of the last piece that the device failed (zeros in it), in rising order.
    std::span<const SectorRange> pieceUnreadable() const { return pieceUnreadable_; }

    // The rest of the chunk, from the first sector after the last piece handed out, read now
    // in one go (when not read before), for a walk that must look ahead inside the chunk. The
    // pieces that follow are cut from it, so no byte is read twice. Empty when no piece is left.
    ByteBuffer rest();
    bool restRead() const { return !rest_.empty(); }
    std::int64_t restFirstSector() const { return restFirstSector_; }

    // sectorCount sectors (at most one chunk) from sector on, anywhere on the volume, read
    // through the device the cursor holds open, with readSectors' contract: a walk that looks
    // far ahead while the chunk is scanned costs a read, not an open and a close besides.
    // Empty, as if it could not be opened, when sectors fail and the volume no longer opens:
    // a device pulled out is gone, not a run of bad sectors.
    ByteBuffer readAside(std::int64_t sector, std::int64_t sectorCount);

    // What the chunk's reads met so far.
    const ReadReport& report() const { return report_; }

private:
    void readInto(std::int64_t firstSector, std::uint8_t* into, std::size_t byteCount, ReadReport& pieceReport);
    // Releases the system's cache of the chunk's bytes [releasedOffset_, endOffset).
    void releaseUpTo(std::size_t endOffset);

    SectorReader& reader_;
    DriveLetter driveLetter_;
    std::intptr_t handle_ = -1;
    bool opened_ = false;
    std::int64_t firstSector_;
    std::size_t pieceBytes_;
    std::size_t nextOffset_ = 0;  // chunk byte of the next piece
    std::size_t releasedOffset_ = 0;  // chunk bytes before it are released from the cache
    bool deviceEnded_ = false;
    ReadReport report_;
    PieceSource* pieceSource_;  // the reader's when the cursor was made
    std::int64_t pieceFirstSector_ = 0;
    std::vector<SectorRange> pieceUnreadable_;
    ByteBuffer rest_;
    std::int64_t restFirstSector_ = 0;
    std::vector<SectorRange> restUnreadable_;
};

}  // namespace vantrel
