#pragma once
// The scan as both `vantrel scan` and `vantrel recover` run it: the session's scan over the
// whole volume, a progress line on the way ("reassembling" once the volume is read and
// fragmented files are rebuilt), and Ctrl-C turned into the session's stop.

#include <functional>

#include "app/Console.h"
#include "app/ProgressLine.h"
#include "carve/ScanPassListener.h"
#include "session/RecoverySession.h"

namespace vantrel::app {

struct ScanSummary {
    ScanResult result;
    bool interrupted = false;  // Ctrl-C stopped it
};

// What a scan can be given beyond the volume: a listener of its bytes, and what its progress
// line shows (from the bytes of the volume the scan has passed, the entries found so far and
// the seconds since it began); without one the line shows the scan's own progress. A caller
// that shows more on the same line after the scan (what it still writes then) gives the line
// to draw on, so that its next text replaces the scan's cleanly.
struct ScanExtras {
    ScanPassListener* listener = nullptr;
    std::function<ProgressSnapshot(std::int64_t reachedBytes, std::int32_t found, double elapsedSeconds)> progress;
    ProgressLine* line = nullptr;  // nullptr: a line of the scan's own
};

// Scans the session's selected volume from sector 0 to its total into the attached list,
// all of whose entries are checked at the end. interrupted is asked at the pump's pace
// (every few milliseconds).
ScanSummary scanWholeVolume(RecoverySession& session, const Console& console, const std::function<bool()>& interrupted,
                            const ScanExtras& extras = {});

}  // namespace vantrel::app
