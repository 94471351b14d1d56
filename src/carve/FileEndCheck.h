#pragma once
// What the end of a file says once the scan has judged it by its movi list: a file the scan
// found complete whose RIFF size promises an index ("idx1") after its movi list must have one
// there, of that size, whose every entry names the stream chunk at its offset inside the movi
// list, in rising order; and a file whose movi size was written but reaches past the volume's end was not a
// recording left open but a finished file cut by the end of the volume.
//
// Reads the file's first sectors, its movi list's header and its index, and of the movi list
// only the headers of the chunks the index names that are not tied to the entry before them
// (one a cluster of the index, and one after each chunk the index leaves out).

#include <cstdint>
#include <optional>

#include "carve/ClusterGeometry.h"
#include "carve/EntryVerdict.h"
#include "carve/Reassembly.h"

namespace vantrel {

// The verdict the file's end gives instead of the scan's, or nothing when the scan's stands:
//  - complete, but the index is missing, of the wrong size or holds an entry that is not this
//    file's (one that names no chunk of that id and size at its offset): damaged where the index's own bytes stop (the cluster boundary at or before the
//    first bad entry, or the index's header, when the grid is known);
//  - unfinalised, but the movi size was written (neither 0 nor 0xFFFFFFFF) and the volume ends
//    before the list does: damaged at the volume's end.
std::optional<EntryVerdict> verdictFromFileEnd(const ReassemblyEntry& entry, const VolumeByteReader& read,
                                               std::int64_t volumeBytes, const ClusterGeometry& geometry);

}  // namespace vantrel
