#pragma once
// Completes a file the one-pass writer held back (OnePassWriter.h) once the entry's extents
// are final: the bytes the pass wrote stay where the extents begin with them, what follows
// them is cut off (another file's bytes after a break), and the rest of the extents is
// appended, read through a device held open. A file rebuilt from fragments so reads only its
// fragments past the first, and a file that stayed in one piece only its part past the break.

#include <span>

#include "disk/SectorReader.h"
#include "output/EntryCopier.h"
#include "output/OnePassWriter.h"

namespace vantrel {

// The bytes the held file keeps of what the pass wrote: those the extents begin with.
std::int64_t heldBytesKept(const HeldPassFile& held, std::span<const SectorRange> extents);

// Completes held.file to the extents' bytes; it is neither finished nor discarded here.
// bytesWritten counts what was appended, unreadableSectors every sector of the finished file
// that holds zeros for the device (those the pass met among the bytes kept, then the reads').
// A read or write that fails ends it: outcome and error tell why.
CopyResult completeHeldFile(HeldPassFile& held, std::span<const SectorRange> extents, SectorReader& reader,
                            SectorReader::ChunkCursor& device);

}  // namespace vantrel
