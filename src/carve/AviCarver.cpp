#include "carve/AviCarver.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "carve/MoviContentWalk.h"
#include "carve/VideoFacts.h"
#include "disk/Geometry.h"

namespace vantrel {
namespace {

// Ids and types as they stand in the file. The walk compares them and reads the sizes byte
// by byte: on a volume with a header in every sector it makes millions of steps, and text
// conversions of each field would cost more than the rest of the scan.
constexpr std::string_view kListId = "LIST";
constexpr std::string_view kJunkId = "JUNK";
constexpr std::string_view kIndexId = "idx1";
constexpr std::string_view kRiffId = "RIFF";
constexpr std::string_view kAvixForm = "AVIX";
constexpr std::string_view kFirstPartForm = "AVI ";
constexpr std::string_view kMoviType = "movi";
constexpr std::string_view kHeaderListType = "hdrl";

constexpr std::int64_t kFirstSizeFieldOffset = 8;  // the RIFF header's own size field
constexpr std::int64_t kChunkHeaderBytes = 8;
constexpr std::int64_t kListHeaderBytes = 12;     // id, size, list type
constexpr std::int64_t kSmallestWalkedSize = 8;
constexpr std::int64_t kUnwrittenSize = 0xFFFFFFFF;
// The chunk is filled and tested in pieces of this size: small enough that a piece is still
// in the processor's cache (L2 is 512 KiB to 2 MiB on current machines) when its sectors are
// tested, large enough that a read per piece costs little.
constexpr std::size_t kScanPieceBytes = 256 * 1024;
constexpr std::int32_t kSectorsPerRun = 64;  // sector tests between looks at the pump

struct ChunkHeader {
    bool accepted = false;
    bool isContinuationPart = false;
    std::int64_t sizeBytes = 0;
};

// Whether the block holds text at position; false when the block ends before its end.
bool bytesAre(const ByteBuffer& block, std::size_t position, std::string_view text) {
    const auto bytes = block.slice(position, text.size());
    return bytes.size() == text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// The unsigned little-endian 32-bit field at position; 0 when the block ends before its end.
std::int64_t le32At(const ByteBuffer& block, std::size_t position) {
    const auto bytes = block.slice(position, 4);
    if (bytes.size() != 4) return 0;
    return static_cast<std::int64_t>(std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                     std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
}

// The chunk header whose id starts at idPosition of the block.
ChunkHeader chunkHeaderAt(const ByteBuffer& block, std::size_t idPosition, bool followsContinuations) {
    const bool accepted =
        bytesAre(block, idPosition, kListId) || bytesAre(block, idPosition, kJunkId) || bytesAre(block, idPosition, kIndexId);
    // An OpenDML file over 1 GiB goes on in "RIFF" parts of form "AVIX" right after the first;
    // only a walk that began at the first part follows them, so that a later part is never
    // listed on its own as if it were a file.
    const bool isContinuationPart = !accepted && followsContinuations && bytesAre(block, idPosition, kRiffId) &&
                                    bytesAre(block, idPosition + 8, kAvixForm);
    if (!accepted && !isContinuationPart) return {};
    return {true, isContinuationPart, le32At(block, idPosition + 4)};
}

// A walk through tens of GiB of 16-byte chunks makes more steps than 32 bits count; only
// "more than two" matters, so the count stops at its largest value.
std::int32_t addSteps(std::int32_t steps, std::int32_t more) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{steps} + more, std::numeric_limits<std::int32_t>::max()));
}

struct ContentMeasure {
    std::int64_t endByte = 0;
    std::int64_t frames = 0;
    bool cutByStop = false;  // the walk was ended by a stop before its end was found
};

// Walks the content of a movi list whose size was never written, block by block, to where
// its chunks end. volumeEndByte < 0: not known. With a memory, a walk that meets the first
// header of a sector where an earlier content walk passed ends at once with what that one
// found, and the first header of every sector it enters is remembered. keepGoing is asked at
// every sector the walk enters; a walk it ends is cut, and nothing of it is remembered.
ContentMeasure measureMoviByContent(std::int64_t contentFirstByte, std::int64_t volumeEndByte,
                                    const std::function<ByteBuffer(std::int64_t sector)>& readBlock,
                                    WalkMemory* memory, const std::function<bool()>& keepGoing) {
    MoviContentWalk walk = MoviContentWalk::measuring(contentFirstByte, volumeEndByte);
    std::vector<WalkMemory::ContentPassed> noMemory;
    std::vector<WalkMemory::ContentPassed>& visited = memory != nullptr ? memory->contentPassedScratch() : noMemory;
    visited.clear();
    std::optional<ContentMeasure> joined;
    ByteBuffer block;
    std::int64_t blockFirstByte = 0;
    std::int64_t sectorLookedAt = -1;
    std::int64_t sectorsEntered = 0;
    while (!walk.finished()) {
        const std::int64_t sector = walk.headerByte() / kSectorBytes;
        if (sector != sectorLookedAt && keepGoing && !keepGoing()) return {walk.headerByte(), walk.frames(), true};
        if (memory != nullptr && sector != sectorLookedAt) {
            sectorLookedAt = sector;
            if (const WalkMemory::ContentRest* rest = memory->findContent(walk.headerByte())) {
                joined = ContentMeasure{rest->endByte, walk.frames() + rest->frames};
                break;
            }
            if (memory->keepsPlace(sectorsEntered++)) visited.push_back({walk.headerByte(), walk.frames()});
        }
        const std::int64_t needed = walk.neededByte();
        if (block.empty() || needed < blockFirstByte || needed >= blockFirstByte + static_cast<std::int64_t>(block.size())) {
            block = ByteBuffer();
            block = readBlock(needed / kSectorBytes);
            if (block.empty()) {
                walk.endHere();  // the device delivers nothing more: the content ends for us here
                break;
            }
            blockFirstByte = needed / kSectorBytes * kSectorBytes;
        }
        sectorLookedAt = sector;
        // Paused at every sector, so that each sector is looked at in the memory and for a stop.
        walk.feed(blockFirstByte, block.bytes(), (sector + 1) * kSectorBytes);
    }
    const ContentMeasure measure = joined ? *joined : ContentMeasure{walk.headerByte(), walk.frames()};
    for (const WalkMemory::ContentPassed& place : visited)
        memory->rememberContent(place.headerByte, {measure.endByte, measure.frames - place.framesBefore});
    visited.clear();
    return measure;
}

}  // namespace

AviWalk walkAviChunks(std::int64_t startSector, std::int64_t totalSectors,
                      const std::function<ByteBuffer(std::int64_t sector)>& readBlock, WalkMemory* memory,
                      const std::function<bool()>& keepGoing) {
    std::int64_t offset = kFirstSizeFieldOffset;  // of the size field of the chunk examined
    std::int64_t sizeBytes = 0;
    bool idAccepted = true;  // the RIFF header counts as a "LIST" to start the walk
    std::int32_t steps = 0;
    const std::int64_t startByte = startSector * kSectorBytes;
    const std::int64_t volumeEndByte = totalSectors > 0 ? totalSectors * kSectorBytes : -1;
    bool followsContinuations = false;  // known from the first step's block
    std::vector<WalkedList> lists;  // passed by this walk itself
    ListRef joined;                 // the lists of the walk it joined, from where it joined
    std::vector<WalkMemory::Passed>* passed = memory != nullptr ? &memory->passedScratch() : nullptr;
    if (passed != nullptr) passed->clear();
    std::int64_t placesPassed = 0;

    while (idAccepted) {
        if (keepGoing && !keepGoing()) {
            // Stopped before the walk's end was found: no measure, and nothing to remember.
            AviWalk cut;
            cut.cutByStop = true;
            return cut;
        }
        const std::int64_t steppedSize = sizeBytes;
        offset += steppedSize + kChunkHeaderBytes;
        steps = addSteps(steps, 1);
        const WalkMemory::Place place{startByte + offset, steppedSize % 2 == 1, followsContinuations};
        // The first step reads the header itself, which tells what kind of walk this is.
        if (memory != nullptr && steps > 1) {
            if (const WalkMemory::Rest* rest = memory->find(place)) {
                offset = rest->endByte - startByte;
                steps = addSteps(steps, rest->steps - 1);
                joined = rest->lists;
                break;
            }
            if (memory->keepsPlace(placesPassed++))
                passed->push_back({place, steps, static_cast<std::uint32_t>(lists.size())});
        }
        // The id lies in the four bytes before the size field, possibly in the sector before it.
        const std::int64_t blockSector = (offset - 4) / kSectorBytes;
        const ByteBuffer block = readBlock(startSector + blockSector);
        auto idPosition = static_cast<std::size_t>(offset - 4 - blockSector * kSectorBytes);
        // The first step's place lies in the walk's own first sector, which no later walk
        // reaches: it is not kept.
        if (steps == 1) followsContinuations = bytesAre(block, idPosition - 4, kFirstPartForm);

        ChunkHeader header = chunkHeaderAt(block, idPosition, followsContinuations);
        // Chunk data is padded to an even length, and the size excludes the pad.
        if (!header.accepted && steppedSize % 2 == 1) {
            const ChunkHeader padded = chunkHeaderAt(block, idPosition + 1, followsContinuations);
            if (padded.accepted) {
                header = padded;
                offset += 1;
                idPosition += 1;
            }
        }
        idAccepted = header.accepted;
        if (header.accepted) {
            sizeBytes = header.sizeBytes;
            const std::int64_t idByte = startByte + offset - 4;
            // A continuation part opens with its movi list: "RIFF" size "AVIX" "LIST" size "movi".
            const std::size_t listPosition = header.isContinuationPart ? idPosition + kListHeaderBytes : idPosition;
            const std::int64_t listByte = header.isContinuationPart ? idByte + kListHeaderBytes : idByte;
            const bool isList = bytesAre(block, listPosition, kListId);
            const bool isHeaderList = isList && bytesAre(block, listPosition + 8, kHeaderListType);
            const bool isMovi = isList && bytesAre(block, listPosition + 8, kMoviType);
            const std::int64_t listSize = le32At(block, listPosition + 4);
            const std::int64_t listContentByte = listByte + kListHeaderBytes;
            const bool sizeUnwritten = listSize == 0 || listSize == kUnwrittenSize ||
                                       (volumeEndByte >= 0 && listByte + kChunkHeaderBytes + listSize > volumeEndByte);
            if (isHeaderList && !header.isContinuationPart) {
                lists.push_back({WalkedList::Kind::header, listContentByte, listByte + kChunkHeaderBytes + listSize});
            } else if (isMovi && sizeUnwritten && !header.isContinuationPart) {
                // A recording that was never closed: its movi list ends where its chunks end,
                // and the walk goes on from there as if the size had said so.
                const ContentMeasure content =
                    measureMoviByContent(listContentByte, volumeEndByte, readBlock, memory, keepGoing);
                if (content.cutByStop) {
                    AviWalk cut;
                    cut.cutByStop = true;
                    return cut;
                }
                lists.push_back({WalkedList::Kind::movi, listContentByte, content.endByte, true, content.frames});
                sizeBytes = content.endByte - (idByte + kChunkHeaderBytes);
            } else if (isMovi && !sizeUnwritten) {
                lists.push_back({WalkedList::Kind::movi, listContentByte, listByte + kChunkHeaderBytes + listSize});
            }
        }
        if (sizeBytes < kSmallestWalkedSize) break;
    }

    std::shared_ptr<ListNode> ownLists;
    if (!lists.empty()) ownLists = std::make_shared<ListNode>(std::move(lists), joined);
    if (passed != nullptr && !passed->empty()) {
        // Walks start in rising sector order, so the next one starts past this walk's first
        // sector and can never meet the places in it (a file's first small chunks).
        const std::int64_t nextStartByte = startByte + kSectorBytes;
        std::erase_if(*passed, [&](const WalkMemory::Passed& at) { return at.place.sizeFieldByte < nextStartByte; });
        for (const WalkMemory::Passed& at : *passed)
            memory->remember(at.place, {startByte + offset, steps - at.step + 1,
                                        ownLists ? listsFrom(ownLists, at.firstList) : joined});
        passed->clear();
    }

    AviMeasure measure{offset / kSectorBytes + 1, steps};
    if (totalSectors > 0 && startSector + measure.lengthSectors > totalSectors)
        measure.lengthSectors = std::max<std::int64_t>(totalSectors - startSector, 0);
    AviWalk walk{measure, ownLists ? ListRef{ownLists, 0} : joined, ownLists};
    return walk;
}

AviMeasure measureAviChunks(std::int64_t startSector, std::int64_t totalSectors,
                            const std::function<ByteBuffer(std::int64_t sector)>& readBlock, WalkMemory* memory) {
    return walkAviChunks(startSector, totalSectors, readBlock, memory, {}).measure;
}

bool isAcceptedHit(std::int64_t startSector, const AviMeasure& measure) {
    return measure.lengthSectors > 5 && startSector > 2 && measure.steps > 2;
}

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

AviMeasure AviCarver::measureAvi(DriveLetter driveLetter, std::int64_t startSector,
                                 std::int64_t totalSectors) {
    return measureAviChunks(startSector, totalSectors, [&](std::int64_t sector) {
        return reader_.readBlock(driveLetter, sector);
    });
}

void AviCarver::openVerdict(std::int64_t startSector, const AviWalk& measure, WalkBlockSource& blocks,
                            FoundFileList& list) {
    // The facts of the video are near the file's start, mostly in the chunk at hand.
    constexpr std::int64_t kMostHeaderBytes = 65'536;
    VideoFacts facts;
    const std::optional<WalkedList> header = firstHeaderList(measure.lists);
    if (header && header->endByte > header->contentFirstByte) {
        const std::int64_t length = std::min(header->endByte - header->contentFirstByte, kMostHeaderBytes);
        facts = readVideoFacts(blocks.bytesAt(header->contentFirstByte, static_cast<std::size_t>(length)));
    }
    const std::int32_t index = list.entryCount() - 1;
    if (const auto verdict = openWalks_.open(index, startSector * kSectorBytes, measure.lists, std::move(facts)))
        list.setEntryVerdict(index, *verdict);
}

void AviCarver::advanceVerdicts(std::int64_t firstByte, std::span<const std::uint8_t> bytes, FoundFileList& list,
                                const OpenEntryWalks::KeepGoing& keepGoing) {
    if (openWalks_.idle()) return;
    openWalks_.feed(firstByte, bytes, [&list](std::int32_t index, const EntryVerdict& verdict) {
        list.setEntryVerdict(index, verdict);
    }, keepGoing);
}

ScanTotals AviCarver::run(ScanState& state, FoundFileList& list, ThrottledPump& pump) {
    ScanTotals totals;
    walkMemory_.clear();
    // Entries of an earlier run that were never judged stay unknown.
    openWalks_.clear();
    WalkBlockSource blocks(reader_, state.driveLetter);
    const auto stopped = [&state] {
        return state.stopRequested || state.currentSector > state.totalSectors;
    };
    // A walk step that waited for a read looks at the clock; the others only count, as the
    // sector tests and the legs of the verdict walks do: a step over bytes at hand costs less
    // than reading the clock, and the pump reads it every few hundred counts anyway.
    std::int64_t readsSeen = 0;
    const std::function<bool()> walkGoesOn = [&] {
        if (blocks.readsMade() != readsSeen) {
            readsSeen = blocks.readsMade();
            pump.pumpIfDue();
        } else {
            pump.pump();
        }
        return !stopped();
    };
    // After a stop, the verdict walks still go over the chunk at hand, but no further than one
    // walk over a whole chunk would go: enough for the files the scan found, and a bounded
    // wait on hostile input.
    std::int64_t legsAfterStop = 0;
    const OpenEntryWalks::KeepGoing verdictWalksGoOn = [&] {
        if (!stopped()) pump.pump();
        return !stopped() || ++legsAfterStop <= kSectorsPerChunk;
    };

    std::vector<std::int64_t> headerSectors;  // of the piece at hand, in order
    while (state.currentSector < state.totalSectors && !state.stopRequested) {
        const std::int64_t chunkFirstSector = state.currentSector;
        state.sectorsPerChunk = static_cast<std::int32_t>(kSectorsPerChunk);
        const std::int32_t sectorCount = state.sectorsPerChunk;
        std::int32_t sectorsTested = 0;
        bool deviceGone = false;
        // The chunk arrives in pieces that stay in the processor's cache, and everything that
        // looks at the chunk's bytes looks at a piece while it is there: the sector tests, the
        // walks of the hits in it (blocks beyond the piece are read on their own), the verdict
        // walks and the listener. Holding the whole chunk would cost writing 51 MB to memory
        // and reading it back, which is most of what a scan of a cached volume spends.
        const auto scanPiece = [&](std::int64_t pieceFirstSector, const ByteBuffer& piece,
                                   std::span<const SectorRange> unreadable) {
            const std::span<const std::uint8_t> pieceBytes = piece.bytes();
            bool leftTheLoop = false;
            headerSectors.clear();
            const auto pieceSectors = static_cast<std::int32_t>(pieceBytes.size() / static_cast<std::size_t>(kSectorBytes));
            for (std::int32_t sectorInPiece = 0; sectorInPiece < pieceSectors && sectorsTested < sectorCount;) {
                // The sectors are tested in short runs, the pump told of every test at the start
                // of each run. It looks at the clock only every few hundred tests anyway, so a
                // stop it brings ends the loop as soon as before, and the tests themselves run
                // without a call or a look at the state between them.
                const std::int32_t runSectors =
                    std::min({kSectorsPerRun, pieceSectors - sectorInPiece, sectorCount - sectorsTested});
                pump.pumpTurns(static_cast<std::uint32_t>(runSectors));
                if (stopped()) {
                    leftTheLoop = true;
                    break;
                }
                const std::int64_t runFirstSector = pieceFirstSector + sectorInPiece;
                // Past the volume's end the chunk holds zeros, and a file starting there would be
                // cut to nothing: there is nothing to test.
                const std::int64_t testedSectors = std::clamp<std::int64_t>(state.totalSectors - runFirstSector, 0, runSectors);
                for (std::int64_t sector = 0; sector < testedSectors; ++sector)
                    if (isAviHeaderAt(pieceBytes, (sectorInPiece + sector) * kSectorBytes))
                        headerSectors.push_back(runFirstSector + sector);
                sectorInPiece += runSectors;
                sectorsTested += runSectors;
            }
            blocks.setChunk(pieceFirstSector, piece);
            for (const std::int64_t startSector : headerSectors) {
                walkMemory_.forgetBefore(startSector * kSectorBytes);
                const AviWalk walk = walkAviChunks(startSector, state.totalSectors, [&](std::int64_t sector) {
                    return blocks.block(sector);
                }, &walkMemory_, walkGoesOn);
                if (walk.cutByStop) {
                    // The hit was not measured: it is not listed.
                    leftTheLoop = true;
                    break;
                }
                if (blocks.lastReadFoundNoVolume()) {
                    // The device went away: this hit could not be measured and nothing after
                    // it can be read. The scan ends here rather than claim to have looked further.
                    deviceGone = true;
                    state.currentSector = startSector;
                    blocks.release();
                    return false;
                }
                // A later file's walk may join this one and share its lists, accepted or not:
                // their verdict walks go along with the scan from here on.
                if (walk.ownLists) openWalks_.openLists(walk.ownLists);
                if (isAcceptedHit(startSector, walk.measure)) {
                    list.addEntry(startSector, walk.measure.lengthSectors);
                    openVerdict(startSector, walk, blocks, list);
                    if (listener_ != nullptr)
                        listener_->entryListed(list.entryCount() - 1, startSector, walk.measure.lengthSectors);
                }
            }
            // The open entries' movi lists are walked over the bytes just scanned, even after a
            // stop: the piece is read already. Zeros past the volume's end are not the volume's.
            const std::int64_t volumeBytesInPiece =
                std::clamp<std::int64_t>((state.totalSectors - pieceFirstSector) * kSectorBytes, 0,
                                         static_cast<std::int64_t>(pieceBytes.size()));
            const auto volumeBytes = pieceBytes.first(static_cast<std::size_t>(volumeBytesInPiece));
            if (!volumeBytes.empty()) {
                advanceVerdicts(pieceFirstSector * kSectorBytes, volumeBytes, list, verdictWalksGoOn);
                if (listener_ != nullptr) listener_->bytesScanned(pieceFirstSector, volumeBytes, unreadable);
            }
            blocks.release();
            return !leftTheLoop && sectorsTested < sectorCount;
        };
        SectorReader::ChunkCursor cursor(reader_, state.driveLetter, chunkFirstSector, kScanPieceBytes);
        if (!cursor.opened()) {
            // A volume that cannot be opened holds nothing to find; stepping through the rest
            // of it would only report an empty scan as a finished one.
            totals.volumeOpened = false;
            break;
        }
        blocks.setCursor(&cursor, chunkFirstSector + kSectorsPerChunk);
        // Pieces wholly past the volume's end hold only zeros: nothing to test, walk or write,
        // and the last chunk of a volume can be mostly such zeros.
        while (cursor.nextPieceFirstSector() < state.totalSectors) {
            // Each piece is let go of before the next is read, so the cursor can reuse its buffer.
            const ByteBuffer piece = cursor.next();
            if (piece.empty() || !scanPiece(cursor.pieceFirstSector(), piece, cursor.pieceUnreadable())) break;
        }
        blocks.setCursor(nullptr, 0);
        const ReadReport& report = cursor.report();
        ++totals.chunksRead;
        if (report.unreadableSectors > 0 && totals.unreadableSectors == 0)
            totals.firstUnreadableSector = report.firstUnreadableSector;
        totals.unreadableSectors += report.unreadableSectors;
        if (deviceGone) {
            totals.volumeOpened = false;
            return totals;
        }
        state.currentSector += kSectorsPerChunk;
        pump.pumpIfDue();
    }
    return totals;
}

}  // namespace vantrel
