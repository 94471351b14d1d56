#pragma once
// Finds AVI files by their RIFF header at sector starts and measures each by walking its
// top-level chunks.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "carve/AviRules.h"
#include "carve/FoundEntrySink.h"
#include "carve/ListChain.h"
#include "carve/OpenEntryWalks.h"
#include "carve/ScanPace.h"
#include "carve/ScanPassListener.h"
#include "carve/WalkBlockSource.h"
#include "carve/WalkMemory.h"
#include "carve/WalkedList.h"
#include "disk/ByteBuffer.h"
#include "disk/ScanState.h"
#include "disk/SectorReader.h"

namespace vantrel {

// The measure, and the header lists and movi lists the walk passed, in file order: those it
// passed itself, then those of the walk it joined (tail). Where a later walk may join this one
// before one of its own lists (the memory keeps a place there, or a walk made together with it
// met it there), its own lists are kept in a node that such walks share (sharedOwn); else in
// own, for this walk alone.
struct AviWalk {
    AviMeasure measure;
    std::vector<WalkedList> own;
    std::shared_ptr<ListNode> sharedOwn;  // new with this walk: its lists have no verdict walks yet
    ListRef tail;
    // A stop ended the walk before its end was found: the measure and the lists mean nothing.
    bool cutByStop = false;
    // A block came back empty: the volume could not be opened, and the walk ended there.
    bool volumeUnreadable = false;
    std::int64_t endByte = 0;  // absolute: the size field of the chunk that ended the walk
};

// The lists of the walk one by one, in file order.
std::vector<WalkedList> listsInOrder(const AviWalk& walk);
// The walk's first header list.
std::optional<WalkedList> firstHeaderList(const AviWalk& walk);

// The chunk walk from the RIFF header at startSector. Each step reads the block (2 to 16
// sectors, as readBlock gives) holding the next chunk's id and size (steps in a row within one
// sector share it). The walk follows "LIST", "JUNK" and "idx1", and, when it began at a first
// part (form type exactly "AVI "), OpenDML continuation parts ("RIFF" with form type "AVIX");
// it honours the pad byte after an odd-sized chunk, and ends at the first other id or a size
// below 8. A "LIST" of type "movi" whose size is 0, 0xFFFFFFFF or reaches past the volume's end
// (a recording never closed) is measured by its content, block by block, and the walk goes on
// where that content ends as if the size had said so; those reads are not steps. The length
// covers every sector up to the size field of the chunk that ended the walk, cut at the
// volume's end when totalSectors > 0. With a memory, places that earlier walks passed through
// (the first place of each sector they entered) end the walk at once with what those walks
// found, and such places of this walk are remembered; the result is the same as without.
// keepGoing, when given, is asked at every sector a step or a content walk enters; when it
// answers false the walk ends at once, cut (nothing of it is remembered).
AviWalk walkAviChunks(std::int64_t startSector, std::int64_t totalSectors,
                      const std::function<ByteBuffer(std::int64_t sector)>& readBlock, WalkMemory* memory = nullptr,
                      const std::function<bool()>& keepGoing = {});
// The walks of the hits at startSectors (in rising order) made together, each result what
// walkAviChunks gives for its hit alone; with a memory, as if they were made one after another.
// The walk furthest behind goes on first, and walks that meet go on as one: the steps of
// walks that go on side by side past the piece the scan holds ask for blocks in rising order,
// which a block source that reads ahead serves from one read.
// storage, when given, keeps the room of the walks for the next call: a scan makes such a
// call for every piece, and gives the results back once it is done with them.
class WalkGroupStorage {
public:
    WalkGroupStorage();
    ~WalkGroupStorage();
    // Results of a call, whose room the next call reuses.
    void giveBack(std::vector<AviWalk> results);
    struct Parts;
    Parts& parts() { return *parts_; }

private:
    std::unique_ptr<Parts> parts_;
};
std::vector<AviWalk> walkAviChunksTogether(std::span<const std::int64_t> startSectors, std::int64_t totalSectors,
                                           const std::function<ByteBuffer(std::int64_t sector)>& readBlock,
                                           WalkMemory* memory = nullptr, const std::function<bool()>& keepGoing = {},
                                           WalkGroupStorage* storage = nullptr);

struct ScanTotals {
    bool volumeOpened = true;          // false: a chunk read found no device (never opened, or gone)
    std::int64_t chunksRead = 0;
    std::int64_t unreadableSectors = 0;
    std::int64_t firstUnreadableSector = -1;
    // RIFF AVI headers found in sectors 0 to 2, the boot area, which are never listed (an AVI
    // file scanned as if it were a volume starts there): the user is told of them.
    std::vector<std::int64_t> bootAreaHeaderSectors;
};

// Puts the state at the start of a new scan.
void beginScan(ScanState& state);
// Ends a running scan at its next sector test: the stop sentinel and the stop flag.
void requestStop(ScanState& state);

class AviCarver {
public:
    explicit AviCarver(SectorReader& reader) : reader_(reader) {}

    // The chunk loop from state.currentSector while it is below state.totalSectors: every
    // sector start of every chunk is tested, the pace is told of each test and of each chunk,
    // and accepted hits go to the sink. currentSector and totalSectors are read again at every
    // test, and the pace is asked whether it stopped, so a stop requested while the pace
    // dispatches ends the loops. The walks tell the pace too, at every step and every sector
    // their content walks enter, so a stop ends them: a hit whose walk was cut is not listed,
    // and entries whose verdict was not known yet stay unknown. The drive is
    // state.driveLetter. A device that cannot be opened any more ends the scan where that was
    // found: at a chunk's first sector, or at the hit whose walk could not be read, which is
    // then left in currentSector.
    ScanTotals run(ScanState& state, FoundEntrySink& found, ScanPace& pace);

    // Tells the listener (none: nullptr) of every entry listed and every chunk scanned, after
    // the verdicts of that chunk were advanced. It must outlive the runs it listens to.
    void setPassListener(ScanPassListener* listener) { listener_ = listener; }

private:
    // The steps of a run, in the order each piece of the volume goes through them.
    struct Run;
    enum class ChunkEnd { read, volumeNotOpened, deviceGone };
    enum class PieceEnd { goOn, stop, deviceGone };
    enum class HitsEnd { allListed, cutByStop, deviceGone };
    // Reads the chunk at state.currentSector piece by piece, each through scanPiece.
    ChunkEnd scanChunk(Run& run);
    // Tests the piece's sectors, walks the hits, lists them, feeds the verdicts and tells the
    // listener. Stops at the chunk's end, at a stop, or where the device went away.
    PieceEnd scanPiece(Run& run, std::int64_t pieceFirstSector, const ByteBuffer& piece,
                       std::span<const SectorRange> unreadable);
    // The sectors of the piece that hold a header, into run.headerSectors; false at a stop.
    bool testSectors(Run& run, std::int64_t pieceFirstSector, std::span<const std::uint8_t> pieceBytes);
    // The walks of the piece's hits, made together with the scan's memory.
    std::vector<AviWalk> walkHits(Run& run);
    // The accepted hits into the sink, each opened for its verdict and told to the listener.
    HitsEnd listHits(Run& run, const std::vector<AviWalk>& walks);
    // Registers an accepted hit's entry for its verdict: at once when its lists need no more
    // reading, else as an open walk that the coming pieces advance.
    void openVerdict(std::int32_t entryIndex, std::int64_t startSector, const AviWalk& walk, WalkBlockSource& blocks,
                     FoundEntrySink& found);
    // The open entries' verdict walks over the volume's bytes from firstByte on.
    void feedVerdicts(Run& run, std::int64_t firstByte, std::span<const std::uint8_t> bytes);

    SectorReader& reader_;
    ScanPassListener* listener_ = nullptr;
    WalkMemory walkMemory_;  // of the running scan
    WalkGroupStorage walkStorage_;
    OpenEntryWalks openWalks_;  // entries of the running scan whose verdict is not known yet
};

}  // namespace vantrel
