#include "app/ScanRun.h"

#include <algorithm>

#include "app/ProgressLine.h"
#include "carve/ThrottledPump.h"
#include "disk/Geometry.h"

namespace vantrel::app {

ScanSummary scanWholeVolume(RecoverySession& session, const Console& console, const std::function<bool()>& interrupted) {
    const ScanState& state = session.scanState();
    ScanSummary summary;
    ProgressLine progress(console.err, console.showProgress);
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
        progress.show({"scanning", reachedSector * kSectorBytes, totalBytes, found, "found", progress.elapsedSeconds()});
    });
    summary.result = session.scan(pump);
    progress.clear();
    return summary;
}

}  // namespace vantrel::app
