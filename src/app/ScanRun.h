#pragma once
// The scan as both `vantrel scan` and `vantrel recover` run it: the carver over the whole
// volume, a progress line on the way, and Ctrl-C turned into the scan's own stop request.

#include <cstdint>
#include <functional>

#include "app/Console.h"
#include "app/ProgressLine.h"
#include "carve/ScanPassListener.h"
#include "carve/AviCarver.h"
#include "carve/FoundFileList.h"
#include "disk/ScanState.h"
#include "disk/SectorReader.h"

namespace vantrel::app {

// Everything one command needs to scan and then read entries again, kept together because
// the list refers to the state.
struct ScanSession {
    SectorReader reader;
    ScanState state;
    FoundFileList list{state};
};

struct ScanSummary {
    ScanTotals totals;
    bool interrupted = false;
    std::int64_t sectorsScanned = 0;  // where the scan stood when it ended, at most the total
};

// What a scan can be given beyond the volume: a listener of its bytes, and what its progress
// line shows (from the bytes of the volume the scan has passed, the entries found so far and
// the seconds since it began); without one the line shows the scan's own progress.
struct ScanExtras {
    ScanPassListener* listener = nullptr;
    std::function<ProgressSnapshot(std::int64_t reachedBytes, std::int32_t found, double elapsedSeconds)> progress;
};

// Scans session.state's volume from sector 0 to its total. The list is cleared first and,
// as at the end of every scan, all its entries are checked at the end. interrupted is asked
// at the pump's pace (every few milliseconds).
ScanSummary scanWholeVolume(ScanSession& session, const Console& console, const std::function<bool()>& interrupted,
                            const ScanExtras& extras = {});

}  // namespace vantrel::app
