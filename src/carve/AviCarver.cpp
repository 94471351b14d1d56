#include "carve/AviCarver.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "carve/Prefetch.h"
#include "disk/Geometry.h"
#include "text/HexText.h"

namespace vantrel {
namespace {

constexpr std::string_view kListId = "4C495354";  // "LIST"
constexpr std::string_view kJunkId = "4A554E4B";  // "JUNK"
constexpr std::string_view kIndexId = "69647831"; // "idx1"
constexpr std::string_view kRiffId = "52494646";  // "RIFF"
constexpr std::string_view kAvixForm = "41564958"; // "AVIX"

constexpr std::int64_t kFirstSizeFieldOffset = 8;  // the RIFF header's own size field
constexpr std::int64_t kChunkHeaderBytes = 8;
constexpr std::int64_t kSmallestWalkedSize = 8;
constexpr std::int64_t kPrefetchSectorsAhead = 16;

struct ChunkHeader {
    bool accepted = false;
    std::int64_t sizeBytes = 0;
};

std::string hexAt(const ByteBuffer& block, std::size_t position, std::size_t length) {
    const auto bytes = block.slice(position, length);
    return bytes.size() == length ? text::bytesToHex(bytes) : std::string();
}

// The chunk header whose id starts at idPosition of the block.
ChunkHeader chunkHeaderAt(const ByteBuffer& block, std::size_t idPosition) {
    const std::string id = hexAt(block, idPosition, 4);
    bool accepted = id == kListId || id == kJunkId || id == kIndexId;
    // An OpenDML file over 1 GiB goes on in "RIFF" parts of form "AVIX" right after the first.
    if (!accepted && id == kRiffId) accepted = hexAt(block, idPosition + 8, 4) == kAvixForm;
    if (!accepted) return {};
    return {true, text::hexLeToInt(hexAt(block, idPosition + 4, 4))};
}

// A walk through tens of GiB of 16-byte chunks makes more steps than 32 bits count; only
// "more than two" matters, so the count stops at its largest value.
std::int32_t addSteps(std::int32_t steps, std::int32_t more) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{steps} + more, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

AviMeasure measureAviChunks(std::int64_t startSector, std::int64_t totalSectors,
                            const std::function<ByteBuffer(std::int64_t sector)>& readBlock,
                            WalkMemory* memory) {
    std::int64_t offset = kFirstSizeFieldOffset;  // of the size field of the chunk examined
    std::int64_t sizeBytes = 0;
    bool idAccepted = true;  // the RIFF header counts as a "LIST" to start the walk
    std::int32_t steps = 0;
    const std::int64_t startByte = startSector * kSectorBytes;
    struct Place {
        std::int64_t sizeFieldByte;
        bool afterOddSize;
        std::int32_t step;
    };
    std::vector<Place> places;

    while (idAccepted) {
        const std::int64_t steppedSize = sizeBytes;
        offset += steppedSize + kChunkHeaderBytes;
        steps = addSteps(steps, 1);
        if (memory != nullptr) {
            const bool afterOddSize = steppedSize % 2 == 1;
            if (const auto rest = memory->find(startByte + offset, afterOddSize)) {
                offset = rest->endByte - startByte;
                steps = addSteps(steps, rest->steps - 1);
                break;
            }
            if (memory->size() + places.size() < WalkMemory::kMostPlaces)
                places.push_back({startByte + offset, afterOddSize, steps});
        }
        // The id lies in the four bytes before the size field, possibly in the sector before it.
        const std::int64_t blockSector = (offset - 4) / kSectorBytes;
        const ByteBuffer block = readBlock(startSector + blockSector);
        const auto idPosition = static_cast<std::size_t>(offset - 4 - blockSector * kSectorBytes);

        ChunkHeader header = chunkHeaderAt(block, idPosition);
        // Chunk data is padded to an even length, and the size excludes the pad.
        if (!header.accepted && steppedSize % 2 == 1) {
            const ChunkHeader padded = chunkHeaderAt(block, idPosition + 1);
            if (padded.accepted) {
                header = padded;
                offset += 1;
            }
        }
        idAccepted = header.accepted;
        if (header.accepted) sizeBytes = header.sizeBytes;
        if (sizeBytes < kSmallestWalkedSize) break;
    }

    for (const Place& place : places)
        memory->remember(place.sizeFieldByte, place.afterOddSize, {startByte + offset, steps - place.step + 1});

    AviMeasure measure{offset / kSectorBytes + 1, steps};
    if (totalSectors > 0 && startSector + measure.lengthSectors > totalSectors)
        measure.lengthSectors = std::max<std::int64_t>(totalSectors - startSector, 0);
    return measure;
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

ScanTotals AviCarver::run(ScanState& state, FoundFileList& list, ThrottledPump& pump) {
    ScanTotals totals;
    walkMemory_.clear();
    const auto stopped = [&state] {
        return state.stopRequested || state.currentSector > state.totalSectors;
    };

    while (state.currentSector < state.totalSectors && !state.stopRequested) {
        // Let go of the previous chunk first, so the reader can reuse its storage.
        lastChunk_ = ByteBuffer();
        lastChunk_ = reader_.readChunk(state.driveLetter, state.currentSector);
        const ReadReport& report = reader_.lastReport();
        if (!report.opened) {
            // A volume that cannot be opened holds nothing to find; stepping through the rest
            // of it would only report an empty scan as a finished one.
            totals.volumeOpened = false;
            break;
        }
        ++totals.chunksRead;
        if (report.unreadableSectors > 0 && totals.unreadableSectors == 0)
            totals.firstUnreadableSector = report.firstUnreadableSector;
        totals.unreadableSectors += report.unreadableSectors;

        const ByteBuffer chunk = lastChunk_;
        const std::int64_t chunkFirstSector = state.currentSector;
        state.sectorsPerChunk = static_cast<std::int32_t>(kSectorsPerChunk);
        const std::int32_t sectorCount = state.sectorsPerChunk;
        std::int64_t bytePosition = 0;
        const std::span<const std::uint8_t> chunkBytes = chunk.bytes();
        for (std::int32_t i = 1; i <= sectorCount; ++i, bytePosition += kSectorBytes) {
            // The chunk is far larger than the caches and each test touches one line of a
            // sector: ask for the line a few sectors ahead so the test does not wait for it.
            prefetchForRead(chunkBytes, bytePosition + kPrefetchSectorsAhead * kSectorBytes);
            pump.pump();
            if (stopped()) break;
            const std::int64_t startSector = chunkFirstSector + i - 1;
            // Past the volume's end the chunk holds zeros, and a file starting there would be
            // cut to nothing: there is nothing to test.
            if (startSector >= state.totalSectors) continue;
            if (!isAviHeaderAt(chunkBytes, bytePosition)) continue;
            walkMemory_.forgetBefore(startSector * kSectorBytes);
            const AviMeasure measure = measureAviChunks(startSector, state.totalSectors, [&](std::int64_t sector) {
                return reader_.readBlock(state.driveLetter, sector);
            }, &walkMemory_);
            if (!reader_.lastReport().opened) {
                // The device went away: this hit could not be measured and nothing after it
                // can be read. The scan ends here rather than claim to have looked further.
                totals.volumeOpened = false;
                state.currentSector = startSector;
                return totals;
            }
            if (isAcceptedHit(startSector, measure)) list.addEntry(startSector, measure.lengthSectors);
        }
        state.currentSector += kSectorsPerChunk;
        pump.pumpIfDue();
    }
    return totals;
}

}  // namespace vantrel
