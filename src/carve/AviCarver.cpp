#include "carve/AviCarver.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "carve/AviRules.h"
#include "carve/VideoFacts.h"
#include "disk/Geometry.h"

namespace vantrel {
namespace {

// The chunk is filled and tested in pieces of this size: small enough that a piece is still
// in the processor's cache (L2 is 512 KiB to 2 MiB on current machines) when its sectors are
// tested, large enough that a read per piece costs little.
constexpr std::size_t kScanPieceBytes = 256 * 1024;
constexpr std::int32_t kSectorsPerRun = 64;  // sector tests between looks at the pump

// A header list's content as the blocks of the scan hold it, fetched a block at a time: its
// facts lie in a few chunk headers and fields, and copying the whole list (up to 64 KiB) for
// each hit would cost a volume with a hit in every sector tens of KiB per sector.
class HeaderListInBlocks final : public HeaderListContent {
public:
    HeaderListInBlocks(WalkBlockSource& blocks, std::int64_t firstByte, std::size_t size)
        : blocks_(blocks), firstByte_(firstByte), size_(size) {}
    std::size_t size() const override { return size_; }
    std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t length) override {
        if (offset >= size_) return {};
        length = std::min(length, size_ - offset);
        const std::int64_t first = firstByte_ + static_cast<std::int64_t>(offset);
        const auto held = [&] {
            return first >= heldFirstByte_ &&
                   first + static_cast<std::int64_t>(length) <= heldFirstByte_ + static_cast<std::int64_t>(held_.size());
        };
        if (!held()) {
            const std::int64_t sector = first / kSectorBytes;
            held_ = ByteBuffer();
            ++version_;
            held_ = blocks_.block(sector);
            heldFirstByte_ = sector * kSectorBytes;
            // A block holds the few bytes asked for from its first sector on, unless the
            // volume could not be read: then the content ends here.
            if (!held()) return {};
        }
        return held_.slice(static_cast<std::size_t>(first - heldFirstByte_), length);
    }
    std::span<const std::uint8_t> bytesAtHand(std::size_t offset, std::size_t least) override {
        const std::span<const std::uint8_t> asked = bytes(offset, least);
        if (asked.size() < least) return asked;
        // The rest of the block held, as far as the content goes.
        return held_.slice(static_cast<std::size_t>(firstByte_ + static_cast<std::int64_t>(offset) - heldFirstByte_),
                           size_ - offset);
    }

private:
    WalkBlockSource& blocks_;
    std::int64_t firstByte_;
    std::size_t size_;
    ByteBuffer held_;
    std::int64_t heldFirstByte_ = 0;
};

}  // namespace

void beginScan(ScanState& state) {
    state.currentSector = 0;
    state.stopRequested = false;
    state.nextFileNumber = kFirstFileNumber;
}

void requestStop(ScanState& state) {
    state.currentSector = kStopSentinel;
    state.stopRequested = true;
    state.nextFileNumber = kFirstFileNumber;
}

void AviCarver::openVerdict(std::int32_t index, std::int64_t startSector, const AviWalk& measure,
                            WalkBlockSource& blocks, FoundEntrySink& found) {
    // The facts of the video are near the file's start, mostly in the chunk at hand.
    constexpr std::int64_t kMostHeaderBytes = 65'536;
    VideoFacts facts;
    const std::optional<WalkedList> header = firstHeaderList(measure);
    if (header && header->endByte > header->contentFirstByte) {
        const std::int64_t length = std::min(header->endByte - header->contentFirstByte, kMostHeaderBytes);
        HeaderListInBlocks content(blocks, header->contentFirstByte, static_cast<std::size_t>(length));
        facts = readVideoFacts(content);
    }
    const auto verdict =
        openWalks_.open(index, startSector * kSectorBytes, measure.ownLists(), measure.listsAfterOwn(), std::move(facts));
    if (verdict) found.verdictFound(index, *verdict);
}

// What one run keeps from step to step.
struct AviCarver::Run {
    Run(SectorReader& reader, ScanState& scanState, FoundEntrySink& foundEntries, ScanPace& scanPace)
        : state(scanState), found(foundEntries), pace(scanPace), blocks(reader, scanState.driveLetter) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // A stop asked for while the pace dispatched; past the total: the stop sentinel.
    bool stopped() const { return pace.stopped() || state.currentSector > state.totalSectors; }

    // A walk step that waited for a read looks at the clock; the others only count, as the
    // sector tests and the verdict walks do at each sector: a step over bytes at hand costs less
    // than reading the clock, and the pace reads it every few hundred counts anyway.
    bool walkGoesOn() {
        if (blocks.readsMade() != readsSeen) {
            readsSeen = blocks.readsMade();
            pace.slowStepMade();
        } else {
            pace.turnsMade(1);
        }
        return !stopped();
    }
    // After a stop, the verdict walks still go over the piece at hand, but no further than one
    // walk over a whole chunk would go: enough for the files the scan found, and a bounded
    // wait on hostile input.
    bool verdictWalksGoOn() {
        if (!stopped()) pace.turnsMade(1);
        return !stopped() || ++verdictLegsAfterStop <= kSectorsPerChunk;
    }

    ScanState& state;
    FoundEntrySink& found;
    ScanPace& pace;
    WalkBlockSource blocks;
    ScanTotals totals;
    std::int64_t readsSeen = 0;
    std::int64_t verdictLegsAfterStop = 0;
    std::int32_t chunkSectors = 0;   // of the chunk at hand
    std::int32_t sectorsTested = 0;  // of those
    std::vector<std::int64_t> headerSectors;  // of the piece at hand, in order
};

ScanTotals AviCarver::run(ScanState& state, FoundEntrySink& found, ScanPace& pace) {
    walkMemory_.clear();
    // Entries of an earlier run that were never judged stay unknown.
    openWalks_.clear();
    Run run(reader_, state, found, pace);
    while (state.currentSector < state.totalSectors && !pace.stopped()) {
        const ChunkEnd end = scanChunk(run);
        if (end == ChunkEnd::volumeNotOpened) break;
        if (end == ChunkEnd::deviceGone) {
            run.totals.volumeOpened = false;
            break;
        }
        state.currentSector += kSectorsPerChunk;
        pace.slowStepMade();
    }
    return run.totals;
}

AviCarver::ChunkEnd AviCarver::scanChunk(Run& run) {
    ScanState& state = run.state;
    const std::int64_t chunkFirstSector = state.currentSector;
    state.sectorsPerChunk = static_cast<std::int32_t>(kSectorsPerChunk);
    run.chunkSectors = state.sectorsPerChunk;
    run.sectorsTested = 0;
    SectorReader::ChunkCursor cursor(reader_, state.driveLetter, chunkFirstSector, kScanPieceBytes);
    if (!cursor.opened()) {
        // A volume that cannot be opened holds nothing to find; stepping through the rest
        // of it would only report an empty scan as a finished one.
        run.totals.volumeOpened = false;
        return ChunkEnd::volumeNotOpened;
    }
    run.blocks.setCursor(&cursor, chunkFirstSector + kSectorsPerChunk);
    // The chunk arrives in pieces that stay in the processor's cache, and everything that
    // looks at the chunk's bytes looks at a piece while it is there: the sector tests, the
    // walks of the hits in it (blocks beyond the piece are read on their own), the verdict
    // walks and the listener. Holding the whole chunk would cost writing 51 MB to memory and
    // reading it back, which is most of what a scan of a cached volume spends.
    // Pieces wholly past the volume's end hold only zeros: nothing to test, walk or write,
    // and the last chunk of a volume can be mostly such zeros.
    PieceEnd end = PieceEnd::goOn;
    while (end == PieceEnd::goOn && cursor.nextPieceFirstSector() < state.totalSectors) {
        // Each piece is let go of before the next is read, so the cursor can reuse its buffer.
        const ByteBuffer piece = cursor.next();
        if (piece.empty()) break;
        end = scanPiece(run, cursor.pieceFirstSector(), piece, cursor.pieceUnreadable());
    }
    run.blocks.setCursor(nullptr, 0);
    const ReadReport& report = cursor.report();
    ++run.totals.chunksRead;
    if (report.unreadableSectors > 0 && run.totals.unreadableSectors == 0)
        run.totals.firstUnreadableSector = report.firstUnreadableSector;
    run.totals.unreadableSectors += report.unreadableSectors;
    return end == PieceEnd::deviceGone ? ChunkEnd::deviceGone : ChunkEnd::read;
}

AviCarver::PieceEnd AviCarver::scanPiece(Run& run, std::int64_t pieceFirstSector, const ByteBuffer& piece,
                                         std::span<const SectorRange> unreadable) {
    const std::span<const std::uint8_t> pieceBytes = piece.bytes();
    const bool stoppedInTests = !testSectors(run, pieceFirstSector, pieceBytes);
    run.blocks.setChunk(pieceFirstSector, piece);
    std::vector<AviWalk> walks = walkHits(run);
    const HitsEnd listed = listHits(run, walks);
    if (listed == HitsEnd::deviceGone) {
        run.blocks.release();
        return PieceEnd::deviceGone;
    }
    walkStorage_.giveBack(std::move(walks));
    // The open entries' movi lists are walked over the bytes just scanned, even after a stop:
    // the piece is read already. Zeros past the volume's end are not the volume's.
    const std::int64_t volumeBytesInPiece = std::clamp<std::int64_t>(
        (run.state.totalSectors - pieceFirstSector) * kSectorBytes, 0, static_cast<std::int64_t>(pieceBytes.size()));
    const ByteBuffer volumeBytes = piece.share(0, static_cast<std::size_t>(volumeBytesInPiece));
    if (!volumeBytes.empty()) {
        feedVerdicts(run, pieceFirstSector * kSectorBytes, volumeBytes.bytes());
        if (listener_ != nullptr) listener_->pieceScanned(pieceFirstSector, volumeBytes, unreadable);
    }
    run.blocks.release();
    const bool chunkLeft = run.sectorsTested < run.chunkSectors;
    return stoppedInTests || listed == HitsEnd::cutByStop || !chunkLeft ? PieceEnd::stop : PieceEnd::goOn;
}

bool AviCarver::testSectors(Run& run, std::int64_t pieceFirstSector, std::span<const std::uint8_t> pieceBytes) {
    run.headerSectors.clear();
    const std::int32_t sectorCount = run.chunkSectors;
    const auto pieceSectors = static_cast<std::int32_t>(pieceBytes.size() / static_cast<std::size_t>(kSectorBytes));
    for (std::int32_t sectorInPiece = 0; sectorInPiece < pieceSectors && run.sectorsTested < sectorCount;) {
        // The sectors are tested in short runs, the pace told of every test at the start of
        // each run. It looks at the clock only every few hundred tests anyway, so a stop it
        // brings ends the loop as soon as before, and the tests themselves run without a call
        // or a look at the state between them.
        const std::int32_t runSectors =
            std::min({kSectorsPerRun, pieceSectors - sectorInPiece, sectorCount - run.sectorsTested});
        run.pace.turnsMade(static_cast<std::uint32_t>(runSectors));
        if (run.stopped()) return false;
        const std::int64_t runFirstSector = pieceFirstSector + sectorInPiece;
        // Past the volume's end the chunk holds zeros, and a file starting there would be cut
        // to nothing: there is nothing to test.
        const std::int64_t testedSectors =
            std::clamp<std::int64_t>(run.state.totalSectors - runFirstSector, 0, runSectors);
        for (std::int64_t sector = 0; sector < testedSectors; ++sector)
            if (isAviHeaderAt(pieceBytes, (sectorInPiece + sector) * kSectorBytes))
                run.headerSectors.push_back(runFirstSector + sector);
        sectorInPiece += runSectors;
        run.sectorsTested += runSectors;
    }
    return true;
}

std::vector<AviWalk> AviCarver::walkHits(Run& run) {
    if (!run.headerSectors.empty()) walkMemory_.forgetBefore(run.headerSectors.front() * kSectorBytes);
    return walkAviChunksTogether(
        run.headerSectors, run.state.totalSectors, [&run](std::int64_t sector) { return run.blocks.block(sector); },
        &walkMemory_, [&run] { return run.walkGoesOn(); }, &walkStorage_);
}

AviCarver::HitsEnd AviCarver::listHits(Run& run, const std::vector<AviWalk>& walks) {
    for (std::size_t hit = 0; hit < walks.size(); ++hit) {
        const std::int64_t startSector = run.headerSectors[hit];
        const AviWalk& walk = walks[hit];
        // The hit was not measured: it is not listed, nor any after it.
        if (walk.cutByStop) return HitsEnd::cutByStop;
        if (walk.volumeUnreadable) {
            // The device went away: this hit could not be measured and nothing after it can be
            // read. The scan ends here rather than claim to have looked further.
            run.state.currentSector = startSector;
            return HitsEnd::deviceGone;
        }
        // A later file's walk may join this one and share its lists, accepted or not: their
        // verdict walks go along with the scan from here on.
        if (walk.sharedNode()) openWalks_.openLists(walk.sharedNode());
        if (startSector <= 2) run.totals.bootAreaHeaderSectors.push_back(startSector);
        if (!isAcceptedHit(startSector, walk.measure)) continue;
        const std::int32_t index = run.found.entryFound(startSector, walk.measure.lengthSectors);
        openVerdict(index, startSector, walk, run.blocks, run.found);
        if (listener_ != nullptr) listener_->entryListed(index, startSector, walk.measure.lengthSectors);
    }
    return HitsEnd::allListed;
}

void AviCarver::feedVerdicts(Run& run, std::int64_t firstByte, std::span<const std::uint8_t> bytes) {
    if (openWalks_.idle()) return;
    openWalks_.feed(firstByte, bytes, [&run](std::int32_t index, const EntryVerdict& verdict) {
        run.found.verdictFound(index, verdict);
    }, [&run] { return run.verdictWalksGoOn(); });
}

}  // namespace vantrel
