#pragma once
// Pieces of the volume that another thread has at hand already, offered to a chunk cursor
// (SectorReader.h) before it reads a piece itself: the scan's helpers copy the pieces ahead of
// it from the system's cache, where a cached volume is read at the speed of memory, and look
// at them there. Only bytes that are in the cache come this way; every other piece, and every
// failing sector, is read by the cursor as before.

#include <cstdint>

#include "disk/ByteBuffer.h"

namespace vantrel {

class PieceSource {
public:
    virtual ~PieceSource() = default;
    // A cursor will ask for the pieces of [firstSector, endSector), pieceBytes each, in turn.
    virtual void expectPieces(std::int64_t firstSector, std::int64_t endSector, std::size_t pieceBytes) = 0;
    // The byteCount bytes from firstSector on, whole, or empty: the cursor then reads them.
    virtual ByteBuffer takePiece(std::int64_t firstSector, std::size_t byteCount) = 0;
    // The cursor asks for no more of the pieces expected.
    virtual void stopPieces() = 0;
};

}  // namespace vantrel
