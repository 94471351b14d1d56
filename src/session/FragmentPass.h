#pragma once
// What the scan gathers for reassembly and what reassembly does with it once the scan is over.
//
// During the scan: the cluster index (ClusterIndex.h) is fed every piece the scan reads, laid
// on the grid of the boot sector read before the scan; of an image file on threads of their
// own (ClusterIndexFeeder.h; where the system's cache holds the volume, the threads copy the
// pieces ahead of the scan and index them there, CachedReadAhead.h), of a device on the
// reading thread. Each piece goes on to the face's own listener (the one-pass writer). After the scan: with the grid chosen from the boot
// sectors and the entries' starts, every damaged file and every recording never closed is
// rebuilt where its own bytes allow (Reassembly.h), and the list learns its fragments and its
// new verdict.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "carve/ClusterGeometry.h"
#include "carve/ClusterIndex.h"
#include "carve/ScanPassListener.h"
#include "disk/SectorReader.h"
#include "model/FoundFileList.h"
#include "session/CachedReadAhead.h"
#include "session/ClusterIndexFeeder.h"
#include "platform/DriveLetter.h"

namespace vantrel {

class FragmentPass final : public ScanPassListener {
public:
    // A new scan of totalSectors; forward (nullptr: none) hears everything this hears.
    // indexed false: nothing is gathered (reassembly is off).
    // The index's threads take their own copies of the pieces from the system's cache of the
    // drive where it holds them.
    void begin(const std::vector<VolumeBootSector>& bootSectors, std::int64_t totalSectors, bool indexed,
               ScanPassListener* forward, DriveLetter driveLetter);
    void entryListed(std::int32_t entryIndex, std::int64_t startSector, std::int64_t lengthSectors) override;
    void bytesScanned(std::int64_t firstSector, std::span<const std::uint8_t> bytes,
                      std::span<const SectorRange> unreadable) override;
    void pieceScanned(std::int64_t firstSector, const ByteBuffer& bytes,
                      std::span<const SectorRange> unreadable) override;
    // Where the scan's reader takes pieces copied ahead of it (nullptr: nowhere), from begin()
    // to end().
    PieceSource* pieceSource() { return readAhead_.get(); }
    // The scan is over: waits until every piece it read is in the index.
    void end();
    // Whole once end() returned.
    const ClusterIndex& index() const { return index_; }
    // The pieces are being indexed on a grid the volume's boot sector gave: fragmented files
    // will most likely be rebuilt once the scan is over.
    bool indexedOnABootSectorGrid() const { return onBootSectorGrid_; }
    // That grid, while the scan runs (not known: none); the file starts may still refute it.
    const ClusterGeometry& bootSectorGrid() const { return bootSectorGrid_; }

private:
    ClusterIndex index_;
    std::unique_ptr<CachedVolumeBytes> cache_;    // while the scan runs, when indexed
    std::unique_ptr<ClusterIndexFeeder> feeder_;  // the same
    std::unique_ptr<CachedReadAhead> readAhead_;  // the same
    bool onBootSectorGrid_ = false;
    ClusterGeometry bootSectorGrid_;
    ScanPassListener* forward_ = nullptr;
};

struct ReassemblyReport {
    bool ran = false;
    std::string why;                   // when it did not run
    std::int32_t filesTried = 0;       // damaged files and recordings never closed
    std::int32_t filesRebuilt = 0;     // found in more than one fragment
    std::int32_t fragmentsJoined = 0;  // joins made, over all files
    std::int64_t candidatesTried = 0;  // clusters read to confirm or refuse a join
    std::int64_t bytesRead = 0;
    std::size_t indexMemoryBytes = 0;  // the cluster index and the search table
    // Files in one piece whose index or end changed the scan's verdict (FileEndCheck.h); this
    // runs also when reassembly does not.
    std::int32_t filesJudgedByTheirEnd = 0;
};

// Called for each entry rebuilt from more than one fragment, once its extents and verdict are
// final, while the later entries are still being worked out.
using EntryRebuilt = std::function<void(std::int32_t entryIndex)>;

// Rebuilds the list's damaged files and recordings never closed on the grid, reading through
// the reader from the drive; then judges the files in one piece by their index and their end.
ReassemblyReport reassembleEntries(FoundFileList& list, const ClusterGeometry& geometry, const ClusterIndex& index,
                                   SectorReader& reader, DriveLetter driveLetter, std::int64_t totalSectors,
                                   const EntryRebuilt& rebuilt = {});

}  // namespace vantrel
