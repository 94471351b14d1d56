#pragma once
// The scan loop: finds AVI files by their RIFF header at sector starts, measures each by
// walking its top-level chunks (engine/WalkGroup.h) and judges it by its movi lists
// (engine/OpenEntryWalks.h), piece by piece of the volume.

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
#include "carve/ScanPace.h"
#include "carve/ScanPassListener.h"
#include "carve/engine/OpenEntryWalks.h"
#include "carve/engine/WalkBlockSource.h"
#include "carve/engine/WalkGroup.h"
#include "carve/engine/WalkMemory.h"
#include "disk/ByteBuffer.h"
#include "disk/ScanState.h"
#include "disk/SectorReader.h"

namespace vantrel {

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
