#include "session/RecoverySession.h"

#include <algorithm>

#include "output/FileSink.h"
#include "output/SampleExport.h"

namespace vantrel {

RecoverySession::RecoverySession(FolderOnVolumeCheck folderOnVolume) : folderOnVolume_(std::move(folderOnVolume)) {}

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
    result.totals = carver_.run(scanState_, list, pump);
    result.stopped = scanState_.stopRequested;
    result.sectorsScanned = result.stopped ? stoppedAtSector_
                                           : std::clamp<std::int64_t>(scanState_.currentSector, 0,
                                                                      scanState_.totalSectors);
    // A list detached during the scan may be gone by now.
    if (list_ == &list) {
        list.setAllChecked(true);
        result.entriesFound = list.entryCount();
    }
    scanning_ = false;
    return result;
}

void RecoverySession::stop() {
    if (!scanning_ || scanState_.stopRequested) return;
    stoppedAtSector_ = std::clamp<std::int64_t>(scanState_.currentSector, 0, scanState_.totalSectors);
    requestStop(scanState_);
}

SaveReport RecoverySession::saveChecked(const std::filesystem::path& folder, const SaveHooks& hooks) {
    if (!list_) return {};
    return saveCheckedEntries(reader_, scanState_.driveLetter, *list_, folder, hooks);
}

PreviewCopyResult RecoverySession::previewCopy(std::int32_t entry) {
    PreviewCopyResult result;
    if (!hasEntry(entry)) return result;
    result.file = previewFilePath();
    // The copy is as long as the entry: written onto the scanned volume it could overwrite
    // the very files still to be recovered.
    if (folderOnScannedVolume(result.file.parent_path())) {
        result.outcome = PreviewCopyResult::Outcome::onScannedVolume;
        return result;
    }
    result.copy = copyEntryToFile(reader_, scanState_.driveLetter, list_->entryStart(entry),
                                  list_->entryLength(entry), result.file);
    result.outcome = result.copy.ok() ? PreviewCopyResult::Outcome::copied : PreviewCopyResult::Outcome::failed;
    return result;
}

SampleResult RecoverySession::exportSample(std::int32_t entry, const SamplePathChooser& choosePath) {
    SampleResult result;
    if (!hasEntry(entry)) return result;
    const std::string proposedName = proposedSampleName(list_->entryName(entry));
    // Read before the path is asked for, so the wait for the drive comes before the dialog.
    const ByteBuffer sample = takeSample(reader_, scanState_.driveLetter, list_->entryStart(entry));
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
    result.problem = writeWholeFile(*path, sample.bytes());
    result.outcome = result.problem.empty() ? SampleResult::Outcome::written : SampleResult::Outcome::writeFailed;
    return result;
}

SampleResult RecoverySession::exportSample(std::int32_t entry, const std::filesystem::path& path) {
    return exportSample(entry, [&path](const std::string&) { return std::optional<std::filesystem::path>(path); });
}

bool RecoverySession::folderOnScannedVolume(const std::filesystem::path& folder) const {
    return folderOnVolume_ && folderOnVolume_(folder, scanState_.driveLetter);
}

}  // namespace vantrel
