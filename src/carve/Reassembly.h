#pragma once
// Rebuilding a file that a file system stored in fragments, from the file's own bytes: the
// chunk stream of its movi list and, when it has one, its index ("idx1").
//
// A fragmented file's movi list breaks at a cluster boundary: the chunk header before the
// break says where the next header must stand, and so at which offset of the next fragment's
// first cluster. The clusters whose first header-like id stands exactly there (ClusterIndex)
// are the candidates; a candidate is confirmed when its chunks chain on to the cluster's end
// with the stream ids the file uses and, when the file's index was found, when every index
// entry that falls in it names the id and size found at its offset. The index is read across
// its own breaks (each entry names the chunk after the one before), and it settles what the
// chunks alone cannot: the size of a header the break cuts, and which of two candidates that
// both match in their own cluster goes on matching it in the clusters after. A join is made
// only when exactly one candidate is confirmed; otherwise the file stops at its break, which is
// then the cluster boundary where its own bytes stop. Joins repeat until the movi list's end,
// after which the index must be whole and match every chunk for the file to be complete.
//
// A chunk longer than the rest of its cluster leaves the break's place open when clusters
// without a header lie on both sides of it: only a cluster that cannot be the file's (one of
// a file already whole) settles it, so files are rebuilt in rounds, each whole file claiming
// its clusters for the next. What is left out: a break inside the header list or in an
// OpenDML continuation part; such a file stops at the break. Every search is linear: each
// break looks only at the clusters of one offset, and a few clusters after each.
//
// A motion-JPEG frame longer than a cluster may leave clusters without a header between the
// break and the next header, lying alone between another file's: those are placed from the
// frame's own codes (JpegScanDecoder), among the clusters near the break, when exactly one
// chain of them and of the pinned cluster decodes to the frame's end marker at its end.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "carve/ClusterGeometry.h"
#include "carve/ClusterIndex.h"
#include "carve/EntryVerdict.h"
#include "disk/SectorReader.h"

namespace vantrel {

// byteCount bytes of the volume from firstByte on (fewer where it ends); empty when they
// cannot be read.
using VolumeByteReader = std::function<std::vector<std::uint8_t>(std::int64_t firstByte, std::size_t byteCount)>;

struct ReassemblyEntry {
    std::int64_t startSector = 0;
    std::int64_t lengthSectors = 0;  // as the scan measured it
    EntryVerdict verdict;            // as the scan judged it
};

struct Reassembled {
    std::vector<SectorRange> extents;  // in file order; one: the sectors as found
    EntryVerdict verdict;
    bool changed = false;  // the extents or the verdict differ from the scan's
};

class Reassembler {
public:
    // wholeFiles: the byte ranges [first, end) of files already whole; their clusters are
    // never taken for a fragment of another file. The index must serve the geometry's grid.
    Reassembler(const ClusterGeometry& geometry, const ClusterIndex& index, std::int64_t volumeBytes,
                VolumeByteReader read, std::vector<std::pair<std::int64_t, std::int64_t>> wholeFiles);
    ~Reassembler();

    // The start sectors of the files the scan found: a cluster where one begins holds that
    // file's header, and is never taken for another file's continuation (rebuildAll adds
    // the starts of the entries it is given).
    void addEntryStarts(const std::vector<std::int64_t>& startSectors);

    // Damaged files, and recordings never closed, are rebuilt where their bytes allow; every
    // other entry comes back as it was.
    Reassembled rebuild(const ReassemblyEntry& entry);
    // Every entry rebuilt, in rounds: a file made whole claims its clusters, and the files
    // left at a break are tried again while a round makes another whole. A file rebuilt from
    // more than one fragment and not left at a break is final at once: it goes to
    // rebuiltFinal (the index of its entry) while the others are still worked out.
    std::vector<Reassembled> rebuildAll(
        const std::vector<ReassemblyEntry>& entries,
        const std::function<void(std::size_t entry, const Reassembled& rebuilt)>& rebuiltFinal = {});

    // rebuildAll's first round on threadCount threads more, each file's rebuild on the same one
    // through a reader of its own that makeReader gives it; onHelperThread is called first on
    // every thread the helpers run on. The outcome is the one the round has on one thread.
    void spreadFirstRound(std::size_t threadCount, std::function<VolumeByteReader()> makeReader,
                          std::function<void()> onHelperThread = {});

    std::int64_t bytesRead() const { return bytesRead_; }
    std::int64_t candidatesTried() const { return candidatesTried_; }
    std::size_t memoryBytes() const;

private:
    class FileBytes;
    struct SavedWalk;
    struct HelperRebuild;
    using Claims = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // A helper for a thread of the first round: the same grid, index, table and entry starts,
    // a reader of its own.
    Reassembler(const Reassembler& shared, VolumeByteReader read);
    // The entries at the positions given rebuilt on the helpers, each against the claims
    // claimsFor gives for it.
    void rebuildOnHelpers(const std::vector<ReassemblyEntry>& entries, const std::vector<std::size_t>& which,
                          const std::function<Claims(std::size_t)>& claimsFor, std::vector<HelperRebuild>& into);
    // The first round worked out on the helpers; nullopt where it is not spread.
    std::optional<std::vector<HelperRebuild>> spreadRound(const std::vector<ReassemblyEntry>& entries);
    struct FrameGap;
    struct FramePlacement;
    // The clusters of a motion-JPEG frame across a break that hold no chunk header, placed by
    // decoding the frame's codes on into each candidate (see Reassembly.cpp).
    FramePlacement placeFrameClusters(const FrameGap& gap);
    // Clusters whose first header-like id stands at offsetBytes, with a header hash of hash or
    // unknown (kUnknownHash: any); at most mostCount of them.
    std::vector<std::int64_t> candidatesAt(std::int64_t offsetBytes, std::uint8_t hash, std::size_t mostCount) const;
    bool isWholeFileCluster(std::int64_t clusterFirstByte) const;
    bool holdsEntryStart(std::int64_t clusterFirstByte) const;
    std::vector<std::uint8_t> readBytes(std::int64_t firstByte, std::size_t byteCount);
    // into.size() bytes from physicalByte on, through a cache of a few sectors; false where
    // the volume ends or cannot be read.
    bool readCached(std::int64_t physicalByte, std::span<std::uint8_t> into);

    ClusterGeometry geometry_;
    const ClusterIndex& index_;
    std::int64_t volumeBytes_;
    VolumeByteReader read_;
    std::vector<std::pair<std::int64_t, std::int64_t>> wholeFiles_;  // sorted
    std::vector<std::int64_t> entryStartBytes_;                       // sorted
    // (first id's offset << 37 | hash << 32 | cluster number), sorted: the clusters of one
    // offset lie together.
    std::shared_ptr<const std::vector<std::uint64_t>> byFirstId_;
    struct CachedBlock {
        std::int64_t block = -1;
        std::vector<std::uint8_t> bytes;
    };
    std::array<CachedBlock, 16> cache_;
    std::int64_t bytesRead_ = 0;
    std::int64_t candidatesTried_ = 0;
    // The walks left at a break that may be settled later, by the file's start sector.
    std::map<std::int64_t, std::unique_ptr<SavedWalk>> saved_;
    std::int64_t certainBytes_ = -1;  // of the last file rebuilt that stopped at such a break
    std::size_t savedBytes_ = 0;
    bool keepWalks_ = false;  // within rebuildAll
    std::size_t helperThreads_ = 0;
    std::function<VolumeByteReader()> makeHelperReader_;
    std::function<void()> onHelperThread_;
    std::vector<std::unique_ptr<Reassembler>> helpers_;  // made on the first pass that needs them
};

}  // namespace vantrel
