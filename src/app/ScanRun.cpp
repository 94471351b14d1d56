#include "app/ScanRun.h"

#include <algorithm>

#include "app/ProgressLine.h"
#include "carve/ThrottledPump.h"
#include "disk/Geometry.h"

namespace vantrel::app {

ScanSummary scanWholeVolume(ScanSession& session, const Console& console, const std::function<bool()>& interrupted,
                            const ScanExtras& extras) {
    ScanState& state = session.state;
    ScanSummary summary;
    ProgressLine progress(console.err, console.showProgress);
    const std::int64_t totalBytes = state.totalSectors * kSectorBytes;

    // The sentinel replaces currentSector when a stop is requested, so the position reached
    // is kept here.
    std::int64_t reachedSector = 0;
    ThrottledPump pump([&] {
        if (!state.stopRequested) reachedSector = std::clamp<std::int64_t>(state.currentSector, 0, state.totalSectors);
        if (!state.stopRequested && interrupted && interrupted()) {
            summary.interrupted = true;
            requestStop(state);
            return;
        }
        if (extras.progress)
            progress.show(extras.progress(reachedSector * kSectorBytes, session.list.entryCount(), progress.elapsedSeconds()));
        else
            progress.show({"scanning", reachedSector * kSectorBytes, totalBytes, session.list.entryCount(), "found",
                           progress.elapsedSeconds()});
    });

    beginScan(state);
    session.list.clearAll();
    AviCarver carver(session.reader);
    carver.setPassListener(extras.listener);
    summary.totals = carver.run(state, session.list, pump);
    session.list.setAllChecked(true);
    progress.clear();

    summary.sectorsScanned =
        state.stopRequested ? reachedSector : std::clamp<std::int64_t>(state.currentSector, 0, state.totalSectors);
    return summary;
}

}  // namespace vantrel::app
