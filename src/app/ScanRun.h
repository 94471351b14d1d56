#pragma once
// The scan as both `vantrel scan` and `vantrel recover` run it: the session's scan over the
// whole volume, a progress line on the way, and Ctrl-C turned into the session's stop.

#include <functional>

#include "app/Console.h"
#include "session/RecoverySession.h"

namespace vantrel::app {

struct ScanSummary {
    ScanResult result;
    bool interrupted = false;  // Ctrl-C stopped it
};

// Scans the session's selected volume from sector 0 to its total into the attached list,
// all of whose entries are checked at the end. interrupted is asked at the pump's pace
// (every few milliseconds).
ScanSummary scanWholeVolume(RecoverySession& session, const Console& console, const std::function<bool()>& interrupted);

}  // namespace vantrel::app
