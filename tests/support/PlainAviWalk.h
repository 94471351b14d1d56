#pragma once
// The plain reference of a scan: one hit's walk from its "RIFF" header to its end, the verdict
// of its file and the facts of its video, written as the rules in carve/AviRules.h and
// carve/EntryVerdict.h read, one after the other. It shares nothing with the scan's engine but
// those rule functions (and readVideoFacts, the header facts' reading): no walk memory, no
// walks made together, no shared lists, no blocks held or served from the piece at hand. It is
// slow on purpose: every step reads the block it needs. The tests and the fuzzers hold the
// engine against it.
//
// The source is read through readBlock with the reader's contract, and must be consistent: a
// sector's bytes are the same in every block that holds them, a block that begins at a sector
// that cannot be read is empty, and one that begins at a sector that can delivers it (zeros
// past the volume's end).

#include <cstdint>
#include <functional>
#include <vector>

#include "carve/AviRules.h"
#include "carve/EntryVerdict.h"
#include "carve/WalkedList.h"
#include "disk/ByteBuffer.h"

namespace vantrel::testing {

using ReadBlock = std::function<ByteBuffer(std::int64_t sector)>;

// A list the walk passed, as the rules name it (the engine's WalkedList also carries what its
// shortcuts found out on the way).
struct PlainList {
    WalkedList::Kind kind = WalkedList::Kind::movi;
    std::int64_t contentFirstByte = 0;
    std::int64_t endByte = 0;
    bool measuredByContent = false;
    std::int64_t frames = 0;  // of a list measured by its content
    bool operator==(const PlainList&) const = default;
};

struct PlainWalk {
    AviMeasure measure;
    std::vector<PlainList> lists;  // in file order
    std::int64_t endByte = 0;      // absolute: the size field of the chunk that ended the walk
    bool volumeUnreadable = false;  // a block the walk needed came back empty
};

// The walk of the hit at startSector; totalSectors > 0 when the volume's end is known.
PlainWalk plainAviWalk(std::int64_t startSector, std::int64_t totalSectors, const ReadBlock& readBlock);

// The lists of an engine's walk as the rules name them, to compare with a plain walk's.
std::vector<PlainList> plainListsOf(const std::vector<WalkedList>& lists);

// What a file's lists say of its video data, each movi list of known size walked over its
// content. Unreadable sectors read as zeros, as the scan sees them.
ListsJudgement plainJudgement(const std::vector<PlainList>& lists, const ReadBlock& readBlock);
// The facts read from the first header list (at most 64 KiB of it, as the scan reads).
VideoFacts plainFacts(const std::vector<PlainList>& lists, const ReadBlock& readBlock);
// The verdict of the file the walk measured, whose first byte is entryFirstByte.
EntryVerdict plainVerdict(std::int64_t entryFirstByte, const PlainWalk& walk, const ReadBlock& readBlock);

struct PlainEntry {
    std::int64_t startSector = 0;
    std::int64_t lengthSectors = 0;
    EntryVerdict verdict;
    bool operator==(const PlainEntry&) const = default;
};
// What a whole scan of a volume of totalSectors lists: every sector start that holds a header,
// walked, and listed when accepted, with its verdict.
std::vector<PlainEntry> plainScan(std::int64_t totalSectors, const ReadBlock& readBlock);

}  // namespace vantrel::testing
