#pragma once
// One recovery session: what the window and the command line both work on, without any
// user interface of its own. It owns what lives as long as the module: the scan state, the
// sector reader with its retained buffers and the carver with its last chunk. The found-file
// list belongs to the face that shows it (the window, a command) and lives as long as that
// face; the face attaches it while it lives (ListAttachment).
//
// Every operation returns a plain result that says what happened; telling the user is the
// face's part. Everything runs on one thread. The scan lets the face's pump run inside its
// loop, so stop(), and any other operation, can be called from inside a running scan.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "carve/AviCarver.h"
#include "carve/ClusterGeometry.h"
#include "carve/EntryDamage.h"
#include "session/FragmentPass.h"
#include "disk/ScanState.h"
#include "disk/SectorReader.h"
#include "disk/VolumeSizer.h"
#include "model/FoundFileList.h"
#include "output/EntryCopier.h"
#include "output/PreviewCopy.h"
#include "output/SaveRun.h"
#include "platform/DriveLetter.h"
#include "platform/FolderLocation.h"
#include "platform/OpenFolder.h"
#include "session/PlayableSave.h"
#include "session/ThrottledPump.h"

namespace vantrel {

// Where the folder lies against the volume behind the letter: writing into it could
// overwrite that volume's sectors (on), could not (off), or that cannot be told (unknown).
using FolderPlacementCheck =
    std::function<platform::FolderPlacementReport(const std::filesystem::path& folder, DriveLetter driveLetter)>;

enum class ScanRefusal {
    none,            // the scan ran
    noList,          // no face has a list attached
    noDrive,         // no drive is selected
    cannotOpen,      // the drive cannot be opened for reading; the list was left as it was
    alreadyRunning,  // a scan runs, or a stopped one is still unwinding
};

struct ScanResult {
    ScanRefusal refusal = ScanRefusal::none;
    ScanTotals totals;                // unreadable sectors; volumeOpened false: the drive went away
    bool stopped = false;             // stop() ended it before the volume's end
    std::int64_t sectorsScanned = 0;  // where the scan stood when it ended, at most the total
    std::int32_t entriesFound = 0;
    // The volume's cluster grid, from its boot sector or the start sectors of the entries
    // found, and why (ClusterGeometry.h).
    ClusterGeometry geometry;
    // What reassembly of fragmented files did after the scan (FragmentPass.h).
    ReassemblyReport reassembly;
    bool ran() const { return refusal == ScanRefusal::none; }
    bool driveLost() const { return ran() && !totals.volumeOpened; }
};

struct PreviewCopyResult {
    enum class Outcome {
        copied,           // file holds the entry's sectors
        noEntry,          // no such entry (nothing is selected): nothing was done
        onScannedVolume,  // the temporary-files folder lies, or may lie, on the scanned volume: no copy made
        failed,           // copy says why; no file is left
    };
    Outcome outcome = Outcome::noEntry;
    // The preview file; once copied, where the copy went: a taken name (a leftover, someone
    // else's file in the shared folder) is never replaced, the copy takes the next free one.
    std::filesystem::path file;
    CopyResult copy;
};

struct SampleResult {
    enum class Outcome {
        written,
        noEntry,      // no such entry: nothing was read
        driveFailed,  // the drive could not be opened: nothing was written, no path was asked for
        cancelled,    // no path was given
        writeFailed,  // problem holds the system's reason; no partial file is left
    };
    Outcome outcome = Outcome::noEntry;
    std::filesystem::path file;  // once written, where the file went
    std::string problem;
    // Written under another name than the one given, because that one was taken.
    bool renamed = false;
};

// Asked for the sample's file once its bytes have been read, with the name to propose
// (the entry's number); nothing means the user cancelled. A file that exists at the path
// returned is one the user agreed to replace (the save dialog asks before a taken name).
using SamplePathChooser = std::function<std::optional<std::filesystem::path>(const std::string& proposedName)>;

class RecoverySession {
public:
    // Without a check, the device's own tracing tells where folders lie; a check given (a
    // test's) judges held folders by their path.
    explicit RecoverySession(FolderPlacementCheck placeFolder = {});
    RecoverySession(const RecoverySession&) = delete;
    RecoverySession& operator=(const RecoverySession&) = delete;

    // The list the operations work on from now on. A scan still running on the list that
    // goes is stopped first: it must not go on adding to a list that ends.
    void attachList(FoundFileList& list);
    void detachList(FoundFileList& list);
    FoundFileList* list() const { return list_; }

    // The letter into the scan state, the position back to 0, the total found again.
    SizeSource selectDrive(DriveLetter driveLetter);
    // As selectDrive, but with a total the caller knows (a whole image or device, whose
    // length is its size, rounded up to whole sectors).
    void selectWholeVolume(DriveLetter driveLetter, std::int64_t totalSectors);

    // Checks that a scan can start: a list, a drive that opens, no scan running.
    ScanRefusal scanRefusal();
    // Clears the list, scans the selected volume from sector 0 to its total and checks every
    // entry at the end (also after a stop). The pump runs before every sector test and after
    // every chunk.
    ScanResult scan(ThrottledPump& pump);
    // Tells the listener (nullptr: none) of every entry the coming scans list and every piece
    // of the volume they read, so it can use the bytes without reading them again.
    void setPassListener(ScanPassListener* listener) { passListener_ = listener; }
    // Whether the coming scans rebuild fragmented files (on by default); off, every entry keeps
    // the sectors as found.
    void setReassembly(bool on) { reassemble_ = on; }
    bool reassembles() const { return reassemble_; }
    // Told of each entry the coming scans rebuild from fragments, as soon as it is final
    // (FragmentPass.h); empty: nobody.
    void setRebuiltListener(EntryRebuilt listener) { rebuiltListener_ = std::move(listener); }
    // Told when the coming scans have read their volume and begin to rebuild fragmented files
    // on a cluster grid (no more pump calls until the scan returns); empty: nobody.
    void setReassemblyListener(std::function<void()> starting) { reassemblyListener_ = std::move(starting); }
    // During a scan: whether its fragmented files will most likely be rebuilt after it (on,
    // and the volume's boot sector gives a cluster grid), so that writing them as found
    // while it runs would be wasted.
    bool fragmentsLikelyRebuilt() const { return scanning_ && fragmentPass_.indexedOnABootSectorGrid(); }
    // The grid fragments are looked for on while the scan runs, when fragmentsLikelyRebuilt.
    const ClusterGeometry& gridWhileScanning() const { return fragmentPass_.bootSectorGrid(); }
    // Ends a running scan at its next sector test; nothing when none runs.
    void stop();
    bool isScanning() const { return scanning_; }

    // Every checked entry into the folder, one file each, from the selected drive. Held open,
    // the folder receives every file even if it is renamed or swapped for a link meanwhile;
    // by path, it is opened once at the start.
    SaveReport saveChecked(const std::shared_ptr<const platform::OpenFolder>& folder, const SaveHooks& hooks = {});
    SaveReport saveChecked(const std::filesystem::path& folder, const SaveHooks& hooks = {});
    // A playable copy of every checked entry that needs one into the folder, from the selected
    // drive (PlayableSave.h).
    PlayableSaveReport savePlayableCopies(const std::shared_ptr<const platform::OpenFolder>& folder,
                                          const SaveHooks& hooks = {});
    PlayableSaveReport savePlayableCopies(const std::filesystem::path& folder, const SaveHooks& hooks = {});
    // The entry whole into the preview file, the one temporary copy that the player plays.
    // Made only where the temporary-files folder is known to lie off the scanned volume.
    PreviewCopyResult previewCopy(std::int32_t entry);
    // The first 5 MiB from the entry's start sector into the file the chooser names (read
    // before it is asked; a file there is replaced in one step, the user having agreed), or
    // into path (a taken name is never replaced: the sample goes under the next free one).
    SampleResult exportSample(std::int32_t entry, const SamplePathChooser& choosePath);
    SampleResult exportSample(std::int32_t entry, const std::filesystem::path& path);

    // Where a folder lies against the volume of the selected drive, and why that cannot be
    // told when it cannot.
    platform::FolderPlacementReport folderPlacement(const std::filesystem::path& folder) const;
    // The same for a folder held open, judged by the folder the handle holds (a folder that
    // could not be opened, by its path).
    platform::FolderPlacementReport folderPlacement(const platform::OpenFolder& folder) const;
    // Known to lie on it.
    bool folderOnScannedVolume(const std::filesystem::path& folder) const;
    // Not known to lie off it: on it, or cannot be told.
    bool folderMayLieOnScannedVolume(const std::filesystem::path& folder) const;

    // The entry's sectors that the reads met unreadable since the scan began (zeros in every
    // copy of it), and its verdict with them: a file that holds such sectors is damaged where
    // the first of them lies, whatever its chunks say. What the faces report for an entry.
    UnreadableShare unreadableIn(std::int32_t entry) const;
    EntryVerdict reportedVerdict(std::int32_t entry) const;

    ScanState& scanState() { return scanState_; }
    const ScanState& scanState() const { return scanState_; }
    DriveLetter driveLetter() const { return scanState_.driveLetter; }
    SectorReader& reader() { return reader_; }
    // The cluster grid of the last scan (none before one).
    const ClusterGeometry& clusterGeometry() const { return geometry_; }
    const AviCarver& carver() const { return carver_; }

private:
    // The grid of the volume scanned, for the entries of the list: a few sectors read.
    std::vector<VolumeBootSector> readBootSectors();
    bool hasEntry(std::int32_t entry) const { return list_ && entry >= 0 && entry < list_->entryCount(); }

    SampleResult writeSample(std::int32_t entry, const SamplePathChooser& choosePath, ExistingName existing);

    FolderPlacementCheck placeFolder_;
    ScanState scanState_;
    SectorReader reader_;
    AviCarver carver_{reader_};
    FoundFileList* list_ = nullptr;
    ClusterGeometry geometry_;
    FragmentPass fragmentPass_;
    ScanPassListener* passListener_ = nullptr;
    EntryRebuilt rebuiltListener_;
    std::function<void()> reassemblyListener_;
    bool reassemble_ = true;
    bool scanning_ = false;           // from a scan's start until its run has fully unwound
    std::int64_t stoppedAtSector_ = 0;  // where a stopped scan stood: the sentinel replaces it
};

// Keeps a face's list attached to the session for as long as this object lives.
class ListAttachment {
public:
    ListAttachment(RecoverySession& session, FoundFileList& list) : session_(session), list_(list) {
        session_.attachList(list_);
    }
    ~ListAttachment() { session_.detachList(list_); }
    ListAttachment(const ListAttachment&) = delete;
    ListAttachment& operator=(const ListAttachment&) = delete;

private:
    RecoverySession& session_;
    FoundFileList& list_;
};

}  // namespace vantrel
