#include "session/FragmentPass.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "carve/FileEndCheck.h"
#include "carve/Reassembly.h"
#include "disk/Geometry.h"
#include "platform/SystemServices.h"
#include "session/RecentSectors.h"

namespace vantrel {

namespace {
constexpr std::int64_t kReadAheadLeastSectors = 4 * kSectorsPerChunk;

// A reader of its own for a thread of reassembly, keeping the sectors it read last.
struct HelperReader {
    // Twice the sectors of the reader in turn: a file rebuilt again in a later pass finds most
    // of what it read the pass before.
    explicit HelperReader(DriveLetter driveLetter)
        : sectors(reader, std::move(driveLetter), 2 * RecentSectors::kKeptSectors) {}
    SectorReader reader;
    RecentSectors sectors;
};

// Threads that rebuild files beside the one that takes their rebuilds in turn: the processors
// the process may run on but one, and at most 8 (each reads through a device of its own).
std::size_t reassemblyHelperThreads() {
    const unsigned processors = platform::processorsToRunOn();
    return processors < 2 ? 0 : std::min<std::size_t>(processors - 1, 8);
}
}  // namespace

void FragmentPass::begin(const std::vector<VolumeBootSector>& bootSectors, std::int64_t totalSectors, bool indexed,
                         ScanPassListener* forward, DriveLetter driveLetter) {
    forward_ = forward;
    readAhead_.reset();
    feeder_.reset();
    cache_.reset();
    index_.clear();
    onBootSectorGrid_ = indexed && !bootSectors.empty();
    bootSectorGrid_ = onBootSectorGrid_ ? chooseClusterGeometry(bootSectors, {}) : ClusterGeometry{};
    if (!indexed) return;
    // Units on the first boot sector's grid, so that its clusters are whole units; a grid the
    // files later contradict may still be served if it is the same modulo a unit.
    const std::int64_t unitOffset = bootSectors.empty() ? 0 : bootSectors.front().clusters.firstClusterSector;
    index_.begin(totalSectors, unitOffset);
    // Where the helpers cannot take their own copies from the cache (a block device, an
    // evidence file, Windows), the reading thread indexes the pieces itself: from a device,
    // reading costs more than looking, and a helper reading the scan's own buffer from another
    // processor slowed the scan's next reads into it by as much as it saved.
    cache_ = std::make_unique<CachedVolumeBytes>(driveLetter);
    if (!cache_->offered()) {
        cache_.reset();
        return;
    }
    feeder_ = std::make_unique<ClusterIndexFeeder>(index_, cache_.get());
    // Reading ahead from the cache pays on a volume of several chunks; on a smaller one the
    // scan reads its pieces itself, as it does where the cache does not hold them.
    if (totalSectors >= kReadAheadLeastSectors) readAhead_ = std::make_unique<CachedReadAhead>(index_, *cache_);
}

void FragmentPass::end() {
    if (feeder_) {
        // The pieces read ahead are in the index before its sightings are put in order.
        if (readAhead_) readAhead_->finish();
        feeder_->finish();
    }
    readAhead_.reset();
    feeder_.reset();
    cache_.reset();
    index_.endFeeding();
}

void FragmentPass::entryListed(std::int32_t entryIndex, std::int64_t startSector, std::int64_t lengthSectors) {
    if (forward_) forward_->entryListed(entryIndex, startSector, lengthSectors);
}

void FragmentPass::bytesScanned(std::int64_t firstSector, std::span<const std::uint8_t> bytes,
                                std::span<const SectorRange> unreadable) {
    // Bytes only lent for the call (the scan itself hands over shared pieces): kept as a copy.
    pieceScanned(firstSector, ByteBuffer(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), unreadable);
}

void FragmentPass::pieceScanned(std::int64_t firstSector, const ByteBuffer& bytes,
                                std::span<const SectorRange> unreadable) {
    if (feeder_) {
        if (!(readAhead_ && readAhead_->tookIndexed(firstSector))) feeder_->feed(firstSector, bytes);
    } else if (index_.started()) {
        index_.feed(firstSector, bytes.bytes());
    }
    if (forward_) forward_->pieceScanned(firstSector, bytes, unreadable);
}

ReassemblyReport reassembleEntries(FoundFileList& list, const ClusterGeometry& geometry, const ClusterIndex& index,
                                   SectorReader& reader, DriveLetter driveLetter, std::int64_t totalSectors,
                                   const EntryRebuilt& entryRebuilt) {
    ReassemblyReport report;
    // Reassembly reads many single sectors (chunk headers), many of them more than once:
    // through one open device, so that each costs a read and not an open and a close besides,
    // and the sectors read last kept, so that a second look costs no read at all.
    RecentSectors sectors(reader, driveLetter);
    const auto read = [&](std::int64_t firstByte, std::size_t byteCount) { return sectors.read(firstByte, byteCount); };
    const std::int64_t volumeBytes = totalSectors * kSectorBytes;
    const std::int64_t readBefore = reader.bytesReadTotal();

    if (!geometry.known())
        report.why = "no cluster geometry";
    else if (!index.servesGrid(geometry))
        report.why = "the cluster index was laid on another grid";
    else
        report.ran = true;
    if (report.ran) {
        report.indexMemoryBytes = index.memoryBytes();
        std::vector<std::pair<std::int64_t, std::int64_t>> wholeFiles;
        std::vector<std::int32_t> tried;
        // Files whose movi list the scan found whole but whose end says the index after it is
        // cut: the rest may lie in another fragment, so they are tried like damaged files, and
        // keep what their end says unless they are joined.
        std::map<std::int32_t, EntryVerdict> judgedByTheirEnd;
        for (std::int32_t i = 0; i < list.entryCount(); ++i) {
            const EntryState state = list.entryVerdict(i).state;
            if (state == EntryState::complete && list.entryFragmentCount(i) == 1) {
                const auto judged =
                    verdictFromFileEnd({list.entryStart(i), list.entryLength(i), list.entryVerdict(i)}, read, volumeBytes, geometry);
                if (judged && judged->state == EntryState::damaged) {
                    judgedByTheirEnd.emplace(i, *judged);
                    tried.push_back(i);
                    continue;
                }
            }
            if (state == EntryState::complete)
                wholeFiles.push_back(
                    {list.entryStart(i) * kSectorBytes, (list.entryStart(i) + list.entryLength(i)) * kSectorBytes});
            else if (state == EntryState::damaged || state == EntryState::unfinalised)
                tried.push_back(i);
        }
        if (!tried.empty()) {
            Reassembler reassembler(geometry, index, volumeBytes, read, std::move(wholeFiles));
            // The first round's files on helper threads as well, each with a reader of its own
            // and the sectors it read last.
            std::mutex helpersMutex;
            std::vector<std::unique_ptr<HelperReader>> helperReaders;
            reassembler.spreadFirstRound(reassemblyHelperThreads(), [&]() -> VolumeByteReader {
                auto helper = std::make_unique<HelperReader>(driveLetter);
                HelperReader& mine = *helper;
                {
                    std::lock_guard lock(helpersMutex);
                    helperReaders.push_back(std::move(helper));
                }
                return [&mine](std::int64_t firstByte, std::size_t byteCount) { return mine.sectors.read(firstByte, byteCount); };
            }, platform::leaveEndingSignalsToOtherThreads);
            std::vector<std::int64_t> starts;
            for (std::int32_t i = 0; i < list.entryCount(); ++i) starts.push_back(list.entryStart(i));
            reassembler.addEntryStarts(starts);
            std::vector<ReassemblyEntry> entries;
            for (const std::int32_t i : tried) {
                const auto judged = judgedByTheirEnd.find(i);
                entries.push_back({list.entryStart(i), list.entryLength(i),
                                   judged != judgedByTheirEnd.end() ? judged->second : list.entryVerdict(i)});
            }
            // A file rebuilt from fragments whose extents are final is told at once, so that
            // its saving overlaps the search for the others'.
            std::vector<char> told(tried.size(), 0);
            const auto tell = [&](std::int32_t i, const Reassembled& rebuilt) {
                list.setEntryExtents(i, rebuilt.extents);
                ++report.filesRebuilt;
                report.fragmentsJoined += static_cast<std::int32_t>(rebuilt.extents.size()) - 1;
                list.setEntryVerdict(i, rebuilt.verdict);
                if (entryRebuilt) entryRebuilt(i);
            };
            const std::vector<Reassembled> results =
                reassembler.rebuildAll(entries, [&](std::size_t k, const Reassembled& rebuilt) {
                    if (!rebuilt.changed || rebuilt.extents.size() < 2) return;
                    told[k] = 1;
                    tell(tried[k], rebuilt);
                });
            for (std::size_t k = 0; k < tried.size(); ++k) {
                const std::int32_t i = tried[k];
                ++report.filesTried;
                if (told[k]) continue;
                const Reassembled& rebuilt = results[k];
                if (const auto judged = judgedByTheirEnd.find(i); judged != judgedByTheirEnd.end() && rebuilt.extents.size() < 2) {
                    list.setEntryVerdict(i, judged->second);
                    ++report.filesJudgedByTheirEnd;
                    continue;
                }
                if (!rebuilt.changed) continue;
                if (rebuilt.extents.size() > 1) {
                    tell(i, rebuilt);
                    continue;
                }
                if (rebuilt.extents.size() == 1 && rebuilt.extents.front().sectorCount < list.entryLength(i)) {
                    // A file in one piece that ends before the scan measured it (another
                    // file's chunks ran on from its own).
                    list.setEntryExtents(i, rebuilt.extents);
                }
                list.setEntryVerdict(i, rebuilt.verdict);
            }
            for (const auto& helper : helperReaders) reader.countReadsOf(helper->reader);
            report.candidatesTried = reassembler.candidatesTried();
            report.indexMemoryBytes += reassembler.memoryBytes();
        }
    }

    // Files in one piece: what their index and their end say (FileEndCheck.h).
    for (std::int32_t i = 0; i < list.entryCount(); ++i) {
        if (list.entryFragmentCount(i) != 1) continue;
        const EntryVerdict verdict = list.entryVerdict(i);
        if (verdict.state != EntryState::complete && verdict.state != EntryState::unfinalised) continue;
        if (const auto judged = verdictFromFileEnd({list.entryStart(i), list.entryLength(i), verdict}, read, volumeBytes,
                                                   geometry)) {
            list.setEntryVerdict(i, *judged);
            ++report.filesJudgedByTheirEnd;
        }
    }
    report.bytesRead = reader.bytesReadTotal() - readBefore;
    return report;
}

}  // namespace vantrel
