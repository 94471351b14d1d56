#include "app/ScanRun.h"

#include <algorithm>
#include <optional>

#include "app/ProgressLine.h"
#include "disk/Geometry.h"
#include "session/ThrottledPump.h"

namespace vantrel::app {

ScanSummary scanWholeVolume(RecoverySession& session, const Console& console, const std::function<bool()>& interrupted,
                            const ScanExtras& extras) {
    const ScanState& state = session.scanState();
    ScanSummary summary;
    std::optional<ProgressLine> ownLine;
    if (extras.line == nullptr) ownLine.emplace(console.err, console.showProgress);
    ProgressLine& progress = extras.line != nullptr ? *extras.line : *ownLine;
    const std::int64_t totalBytes = state.totalSectors * kSectorBytes;

    ThrottledPump pump([&] {
        if (state.stopRequested) return;
        if (interrupted && interrupted()) {
            summary.interrupted = true;
            session.stop();
            return;
        }
        const std::int64_t reachedSector = std::clamp<std::int64_t>(state.currentSector, 0, state.totalSectors);
        const std::int32_t found = session.list() ? session.list()->entryCount() : 0;
        if (extras.progress)
            progress.show(extras.progress(reachedSector * kSectorBytes, found, progress.elapsedSeconds()));
        else
            progress.show({"scanning", reachedSector * kSectorBytes, totalBytes, found, "found", progress.elapsedSeconds()});
    }, console.lookInterval);
    // Reassembly runs inside the scan's call with no pump: the line says so as it begins, with
    // how many files broken or never closed it tries.
    session.setReassemblyListener([&] {
        std::int32_t filesToTry = 0;
        if (const FoundFileList* list = session.list())
            for (std::int32_t i = 0; i < list->entryCount(); ++i) {
                const EntryState entryState = list->entryVerdict(i).state;
                filesToTry += entryState == EntryState::damaged || entryState == EntryState::unfinalised ? 1 : 0;
            }
        ProgressSnapshot snapshot;
        snapshot.phase = "reassembling";
        snapshot.totalBytes = -1;
        snapshot.entries = filesToTry;
        snapshot.entriesWord = "to rebuild";
        progress.showNow(snapshot);
    });
    session.setPassListener(extras.listener);
    summary.result = session.scan(pump);
    session.setPassListener(nullptr);
    session.setReassemblyListener({});
    progress.clear();
    return summary;
}

}  // namespace vantrel::app
