#include "session/RecoverySession.h"

#include <algorithm>

#include "output/FileSink.h"
#include "output/SampleExport.h"
#include "session/PumpedScanPace.h"

namespace vantrel {

RecoverySession::RecoverySession(FolderPlacementCheck placeFolder) : placeFolder_(std::move(placeFolder)) {}

void RecoverySession::attachList(FoundFileList& list) {
    if (list_ && list_ != &list) stop();
    list_ = &list;
}

void RecoverySession::detachList(FoundFileList& list) {
    if (list_ != &list) return;
    stop();
    list_ = nullptr;
}

SizeSource RecoverySession::selectDrive(DriveLetter driveLetter) {
    VolumeSizer sizer(reader_);
    return sizer.selectDrive(scanState_, driveLetter);
}

void RecoverySession::selectWholeVolume(DriveLetter driveLetter, std::int64_t totalSectors) {
    scanState_.driveLetter = driveLetter;
    scanState_.currentSector = 0;
    scanState_.stopRequested = false;
    scanState_.totalSectors = totalSectors;
}

ScanRefusal RecoverySession::scanRefusal() {
    if (scanning_) return ScanRefusal::alreadyRunning;
    if (!list_) return ScanRefusal::noList;
    if (scanState_.driveLetter.empty()) return ScanRefusal::noDrive;
    // A volume that cannot be opened would scan as empty and look like a finished scan.
    if (!reader_.canOpen(scanState_.driveLetter)) return ScanRefusal::cannotOpen;
    return ScanRefusal::none;
}

ScanResult RecoverySession::scan(ThrottledPump& pump) {
    ScanResult result;
    result.refusal = scanRefusal();
    if (result.refusal == ScanRefusal::cannotOpen) result.totals.volumeOpened = false;
    if (!result.ran()) return result;

    // The list stays the same one for the whole scan: the face detaches it only by stopping
    // the scan first, and a stopped scan adds nothing more.
    FoundFileList& list = *list_;
    scanning_ = true;
    stoppedAtSector_ = 0;
    beginScan(scanState_);
    list.clearAll();
    // The list's entries are this scan's: what earlier reads met belongs to the files before.
    reader_.forgetUnreadableSectorsMet();
    // The boot sector is read first: the cluster index the scan builds is laid on its grid.
    const std::vector<VolumeBootSector> bootSectors = readBootSectors();
    fragmentPass_.begin(bootSectors, scanState_.totalSectors, reassemble_, passListener_, scanState_.driveLetter);
    carver_.setPassListener(&fragmentPass_);
    PumpedScanPace pace(pump, scanState_);
    {
        // The pieces copied ahead of the scan are its own: nothing after it takes them.
        struct PieceSourceScope {
            SectorReader& reader;
            ~PieceSourceScope() { reader.setPieceSource(nullptr); }
        } const pieceSourceScope{reader_};
        reader_.setPieceSource(fragmentPass_.pieceSource());
        result.totals = carver_.run(scanState_, list, pace);
    }
    carver_.setPassListener(nullptr);
    fragmentPass_.end();
    result.stopped = scanState_.stopRequested;
    result.sectorsScanned = result.stopped ? stoppedAtSector_
                                           : std::clamp<std::int64_t>(scanState_.currentSector, 0,
                                                                      scanState_.totalSectors);
    // A list detached during the scan may be gone by now.
    if (list_ == &list) {
        list.setAllChecked(true);
        result.entriesFound = list.entryCount();
        // The position moves a chunk at a time; an entry found inside the chunk proves the
        // scan got past its start sector at least.
        if (result.entriesFound > 0)
            result.sectorsScanned = std::clamp<std::int64_t>(
                std::max(result.sectorsScanned, list.entryStart(result.entriesFound - 1) + 1), 0,
                scanState_.totalSectors);
        std::vector<std::int64_t> starts;
        starts.reserve(static_cast<std::size_t>(list.entryCount()));
        for (std::int32_t i = 0; i < list.entryCount(); ++i) starts.push_back(list.entryStart(i));
        geometry_ = chooseClusterGeometry(bootSectors, starts);
        if (!reassemble_)
            result.reassembly.why = "switched off";
        else if (result.stopped || !result.totals.volumeOpened)
            result.reassembly.why = "the scan did not reach the volume's end";
        else {
            if (reassemblyListener_ && geometry_.known()) reassemblyListener_();
            result.reassembly = reassembleEntries(list, geometry_, fragmentPass_.index(), reader_,
                                                  scanState_.driveLetter, scanState_.totalSectors, rebuiltListener_);
        }
    } else {
        geometry_ = {};
    }
    result.geometry = geometry_;
    scanning_ = false;
    return result;
}

std::vector<VolumeBootSector> RecoverySession::readBootSectors() {
    const std::int64_t totalSectors = scanState_.totalSectors;
    const auto readSector = [&](std::uint64_t sector, std::span<std::uint8_t, kSectorBytes> into) {
        if (static_cast<std::int64_t>(sector) >= totalSectors) return false;
        const ByteBuffer bytes = reader_.readSectors(scanState_.driveLetter, static_cast<std::int64_t>(sector), 1);
        if (bytes.size() < kSectorBytes || reader_.lastReport().unreadableSectors > 0) return false;
        std::copy_n(bytes.data(), kSectorBytes, into.begin());
        return true;
    };
    return findVolumeBootSectors(readSector, static_cast<std::uint64_t>(totalSectors) * kSectorBytes);
}

void RecoverySession::stop() {
    if (!scanning_ || scanState_.stopRequested) return;
    stoppedAtSector_ = std::clamp<std::int64_t>(scanState_.currentSector, 0, scanState_.totalSectors);
    requestStop(scanState_);
}

SaveReport RecoverySession::saveChecked(const std::shared_ptr<const platform::OpenFolder>& folder,
                                        const SaveHooks& hooks) {
    if (!list_) return {};
    return saveCheckedEntries(reader_, scanState_.driveLetter, *list_, folder, hooks);
}

SaveReport RecoverySession::saveChecked(const std::filesystem::path& folder, const SaveHooks& hooks) {
    return saveChecked(std::make_shared<const platform::OpenFolder>(folder), hooks);
}

PlayableSaveReport RecoverySession::savePlayableCopies(const std::shared_ptr<const platform::OpenFolder>& folder,
                                                      const SaveHooks& hooks) {
    if (!list_) return {};
    return savePlayableCopiesOfChecked(reader_, scanState_.driveLetter, *list_, folder, hooks);
}

PlayableSaveReport RecoverySession::savePlayableCopies(const std::filesystem::path& folder, const SaveHooks& hooks) {
    return savePlayableCopies(std::make_shared<const platform::OpenFolder>(folder), hooks);
}

PreviewCopyResult RecoverySession::previewCopy(std::int32_t entry) {
    PreviewCopyResult result;
    if (!hasEntry(entry)) return result;
    result.file = previewFilePath();
    // The copy is as long as the entry: written onto the scanned volume it could overwrite
    // the very files still to be recovered. No one is asked here, so a folder whose place
    // cannot be told is treated as on it. The folder checked is the one written into.
    const auto folder = std::make_shared<const platform::OpenFolder>(result.file.parent_path());
    if (folderPlacement(*folder).placement != platform::FolderPlacement::offVolume) {
        result.outcome = PreviewCopyResult::Outcome::onScannedVolume;
        return result;
    }
    result.copy = copyEntryToFile(reader_, scanState_.driveLetter, list_->entryExtents(entry), folder,
                                  fileNameOf(result.file));
    if (!result.copy.ok()) {
        result.outcome = PreviewCopyResult::Outcome::failed;
        return result;
    }
    result.outcome = PreviewCopyResult::Outcome::copied;
    result.file = result.copy.savedPath;
    return result;
}

SampleResult RecoverySession::exportSample(std::int32_t entry, const SamplePathChooser& choosePath) {
    return writeSample(entry, choosePath, ExistingName::replace);
}

SampleResult RecoverySession::exportSample(std::int32_t entry, const std::filesystem::path& path) {
    return writeSample(entry, [&path](const std::string&) { return std::optional<std::filesystem::path>(path); },
                       ExistingName::keep);
}

SampleResult RecoverySession::writeSample(std::int32_t entry, const SamplePathChooser& choosePath,
                                          ExistingName existing) {
    SampleResult result;
    if (!hasEntry(entry)) return result;
    const std::string proposedName = proposedSampleName(list_->entryName(entry));
    // Read before the path is asked for, so the wait for the drive comes before the dialog.
    const ByteBuffer sample = takeSample(reader_, scanState_.driveLetter, list_->entryExtents(entry));
    if (sample.empty()) {
        result.outcome = SampleResult::Outcome::driveFailed;
        return result;
    }
    const std::optional<std::filesystem::path> path = choosePath ? choosePath(proposedName) : std::nullopt;
    if (!path) {
        result.outcome = SampleResult::Outcome::cancelled;
        return result;
    }
    result.file = *path;
    std::filesystem::path finished;
    result.problem = writeWholeFile(*path, sample.bytes(), existing, &finished);
    if (!result.problem.empty()) {
        result.outcome = SampleResult::Outcome::writeFailed;
        return result;
    }
    result.outcome = SampleResult::Outcome::written;
    result.renamed = finished != *path;
    result.file = finished;
    return result;
}

platform::FolderPlacementReport RecoverySession::folderPlacement(const std::filesystem::path& folder) const {
    if (!placeFolder_) return placeFolderOnScannedVolume(folder, scanState_.driveLetter);
    return placeFolder_(folder, scanState_.driveLetter);
}

platform::FolderPlacementReport RecoverySession::folderPlacement(const platform::OpenFolder& folder) const {
    if (placeFolder_ || !folder.opened()) return folderPlacement(folder.path());
    return placeOpenFolderOnScannedVolume(folder, scanState_.driveLetter);
}

bool RecoverySession::folderOnScannedVolume(const std::filesystem::path& folder) const {
    return folderPlacement(folder).placement == platform::FolderPlacement::onVolume;
}

bool RecoverySession::folderMayLieOnScannedVolume(const std::filesystem::path& folder) const {
    return folderPlacement(folder).placement != platform::FolderPlacement::offVolume;
}

UnreadableShare RecoverySession::unreadableIn(std::int32_t entry) const {
    if (!hasEntry(entry)) return {};
    return reader_.unreadableSectorsMet().within(list_->entryExtents(entry));
}

EntryVerdict RecoverySession::reportedVerdict(std::int32_t entry) const {
    if (!hasEntry(entry)) return {};
    return withUnreadableSectors(list_->entryVerdict(entry), unreadableIn(entry));
}

}  // namespace vantrel
