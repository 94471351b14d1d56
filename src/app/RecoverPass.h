#pragma once
// The one pass of `vantrel recover`: the scan over the whole volume, with every wanted entry
// written into the folder from the bytes the scan reads, as the scan passes over it. A file
// is reported saved only once it is whole and durable; files the scan did not get to the end
// of (Ctrl-C, a source that went away) are removed. A progress line shows the bytes read and
// written, the files saved and the time left.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/Console.h"
#include "app/ScanRun.h"
#include "output/OnePassWriter.h"

namespace vantrel::app {

struct RecoverPassOptions {
    std::filesystem::path folder;
    std::vector<std::string> onlyNames;  // empty: every entry
    bool completeOnly = false;           // a file whose entry is not complete at its end is removed
};

struct RecoverPassOutcome {
    ScanSummary scan;
    std::vector<PassFileEnd> ends;       // every file that ended, in the order they ended
    std::vector<std::int32_t> abandoned;  // files still open when the scan ended, removed
    std::int64_t bytesWritten = 0;
};

// Scans the session's volume from sector 0 into its list (every entry checked at the end)
// and saves the wanted entries on the way. interrupted is asked at the pump's pace.
RecoverPassOutcome runRecoverPass(ScanSession& session, const RecoverPassOptions& options, const Console& console,
                                  const std::function<bool()>& interrupted);

}  // namespace vantrel::app
