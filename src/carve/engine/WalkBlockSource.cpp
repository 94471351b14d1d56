// The block source (see WalkBlockSource.h): bounds the reads of the walks by serving blocks
// from the piece at hand and from pieces read ahead.

#include "carve/engine/WalkBlockSource.h"

#include <algorithm>

#include "disk/Geometry.h"

namespace vantrel {
namespace {

constexpr std::int64_t kMostSectorsAhead = 4'096;  // 2 MiB
// A lone ask reads the sector asked for and the next: all that a step there reads, unless it
// goes on. Where every hit's walk jumps far ahead, a block of 8 KiB for each jump would cost
// the scan more in copying than all its sector tests.
constexpr std::int64_t kSectorsPerLoneRead = static_cast<std::int64_t>(WalkBlockSource::kLeastBlockBytes) / kSectorBytes;
// A walk has the rest of the chunk read only once it has gone on past this much read ahead:
// the steps of a file's head that cross into the next piece (its header lists, a few KiB) are
// served by small reads, and only a walk through the content of a long list, which goes on
// for megabytes, has the chunk's remaining tens of MB read at once. That read costs a buffer
// the size of the chunk, far beyond the processor's cache, which the scan then reads back.
constexpr std::int64_t kSectorsAheadBeforeTheRest = 64;  // 32 KiB

}  // namespace

void WalkBlockSource::setChunk(std::int64_t firstSector, ByteBuffer chunk) {
    chunk_ = std::move(chunk);
    chunkFirstSector_ = firstSector;
}

void WalkBlockSource::release() {
    chunk_ = ByteBuffer();
    ahead_ = ByteBuffer();
    aheadSectors_ = 0;
}

ByteBuffer WalkBlockSource::blockOf(const ByteBuffer& piece, std::int64_t pieceFirstSector, std::int64_t sector,
                                    std::size_t leastBytes) {
    const std::int64_t firstByte = (sector - pieceFirstSector) * kSectorBytes;
    if (sector < pieceFirstSector || firstByte + static_cast<std::int64_t>(leastBytes) > static_cast<std::int64_t>(piece.size()))
        return {};
    return piece.share(static_cast<std::size_t>(firstByte),
                       std::min(kBlockBytes, piece.size() - static_cast<std::size_t>(firstByte)));
}

ByteBuffer WalkBlockSource::block(std::int64_t sector) {
    if (ByteBuffer inChunk = blockOf(chunk_, chunkFirstSector_, sector); !inChunk.empty()) return inChunk;
    if (cursor_ != nullptr && cursor_->restRead())
        if (ByteBuffer inRest = blockOf(cursor_->rest(), cursor_->restFirstSector(), sector); !inRest.empty()) return inRest;
    if (ByteBuffer inAhead = blockOf(ahead_, aheadFirstSector_, sector, kLeastBlockBytes); !inAhead.empty()) return inAhead;

    // An ask just past the piece read before continues a walk: read further ahead this time.
    const bool continues = aheadSectors_ > 0 && sector >= aheadFirstSector_ &&
                           sector <= aheadFirstSector_ + aheadSectors_ + kSectorsPerBlock;
    const std::int64_t pieceEndSector = chunkFirstSector_ + static_cast<std::int64_t>(chunk_.size()) / kSectorBytes;
    if (continues && aheadSectors_ >= kSectorsAheadBeforeTheRest && cursor_ != nullptr && !cursor_->restRead() &&
        sector >= pieceEndSector && sector + kSectorsPerBlock <= cursorEndSector_) {
        // The scan reads these bytes anyway: read them once, for the walk and the scan both.
        ++readsMade_;
        const ByteBuffer rest = cursor_->rest();
        if (ByteBuffer inRest = blockOf(rest, cursor_->restFirstSector(), sector); !inRest.empty()) return inRest;
    }
    const std::int64_t sectors =
        continues ? std::min(aheadSectors_ * 4, kMostSectorsAhead) : kSectorsPerLoneRead;
    ahead_ = ByteBuffer();  // first, so the reader can reuse the storage
    ahead_ = cursor_ != nullptr ? cursor_->readAside(sector, sectors) : reader_.readSectors(driveLetter_, sector, sectors);
    ++readsMade_;
    if (ahead_.empty()) {
        aheadSectors_ = 0;
        return {};
    }
    aheadFirstSector_ = sector;
    aheadSectors_ = sectors;
    return blockOf(ahead_, aheadFirstSector_, sector, kLeastBlockBytes);
}

}  // namespace vantrel
