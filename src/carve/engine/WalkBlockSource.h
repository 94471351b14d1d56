#pragma once
// Bounds the reads of walks that jump past the piece at hand (chains striding far, movi lists
// measured by content): blocks inside the piece cost no read, asks that follow one another are
// read ahead in growing pieces, and the volume is opened once per chunk, not once per ask.
//
// Serves the blocks that the chunk walks of a scan ask for. A block that lies inside the piece
// of the chunk the scan holds comes from that piece, without a read; any other block is read
// from the volume, through the device the chunk's cursor holds open (a walk that jumps far
// ahead at every hit would otherwise open and close the volume for each of them). Asks that
// follow one another (a movi list measured by its content) are read ahead in pieces that grow
// fourfold up to 2 MiB; inside the chunk being scanned, once a walk has gone on past 32 KiB of
// those, the rest of the chunk is read in one go, and the scan's later pieces come from those
// bytes instead of being read again. So a long walk costs few reads and reads at most 40 KiB
// twice, while a lone ask past the piece reads only its own sector and the next.

#include <cstdint>

#include "disk/ByteBuffer.h"
#include "disk/Geometry.h"
#include "disk/SectorReader.h"
#include "platform/DriveLetter.h"

namespace vantrel {

class WalkBlockSource {
public:
    WalkBlockSource(SectorReader& reader, DriveLetter driveLetter) : reader_(reader), driveLetter_(driveLetter) {}

    // The piece of the chunk the scan holds, whose first sector is firstSector.
    void setChunk(std::int64_t firstSector, ByteBuffer chunk);
    // The cursor of the chunk being scanned (nullptr: none), whose sectors end before
    // chunkEndSector; it must outlive its use here.
    void setCursor(SectorReader::ChunkCursor* cursor, std::int64_t chunkEndSector) {
        cursor_ = cursor;
        cursorEndSector_ = chunkEndSector;
    }
    // Lets go of the chunk and of the piece read ahead, so the reader can reuse its storage.
    void release();

    // The least a block holds: the sector and the next, all that a chunk header starting in the
    // sector, with a list header behind it, can reach. A read of its own for a lone ask is
    // that long; asks that go on get longer blocks.
    static constexpr std::size_t kLeastBlockBytes = 1'024;
    // kLeastBlockBytes to kBlockBytes (8,192) from sector on, with the reader's contract: empty
    // when the volume cannot be opened, zeros where it delivered nothing.
    ByteBuffer block(std::int64_t sector);
    // Reads made from the volume so far (blocks served from bytes at hand are not counted):
    // a walk that made one may have waited for the device.
    std::int64_t readsMade() const { return readsMade_; }

private:
    // The block at sector of a piece that holds at least leastBytes from there on.
    static ByteBuffer blockOf(const ByteBuffer& piece, std::int64_t pieceFirstSector, std::int64_t sector,
                              std::size_t leastBytes = kBlockBytes);

    SectorReader& reader_;
    DriveLetter driveLetter_;
    ByteBuffer chunk_;
    std::int64_t chunkFirstSector_ = 0;
    SectorReader::ChunkCursor* cursor_ = nullptr;
    std::int64_t cursorEndSector_ = 0;
    ByteBuffer ahead_;
    std::int64_t aheadFirstSector_ = 0;
    std::int64_t aheadSectors_ = 0;
    std::int64_t readsMade_ = 0;
};

}  // namespace vantrel
