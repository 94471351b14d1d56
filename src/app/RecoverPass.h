#pragma once
// The one pass of `vantrel recover`: the scan over the whole volume, with every wanted entry
// written into the folder from the bytes the scan reads, as the scan passes over it. A file
// is reported saved only once it is whole and durable (flushed to the device, then given its
// finished name); files the scan did not get to the end of (Ctrl-C, a source that went away)
// are removed. A progress line shows the bytes read and written, the files saved and the time
// left.
// A file the scan may find in fragments (its content breaks, or its recording was never
// closed) is held by the pass once its break is known, when the volume's boot sector gives a
// cluster grid: written up to there, it is completed once reassembly is over, reading only
// what the pass did not write. A file found in fragments that the pass wrote whole as found
// is written again from its fragments then, and the file the pass wrote is removed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Console.h"
#include "app/ScanRun.h"
#include "output/SaveRun.h"
#include "platform/OpenFolder.h"

namespace vantrel::app {

struct RecoverPassOptions {
    std::shared_ptr<const platform::OpenFolder> folder;  // held open for the whole pass
    std::vector<std::string> onlyNames;  // empty: every entry
    bool completeOnly = false;           // a file whose entry is not complete at its end is removed
    bool asFound = false;                // no reassembly: every entry's sectors as found
};

struct RecoverPassOutcome {
    ScanSummary scan;
    // The files, as a save reports them; cancelled for Ctrl-C. Sectors that could not be read
    // are named per file only: the scan counts them once for the volume.
    SaveReport save;
    std::vector<std::int32_t> leftOut;  // whole but not complete, with --complete-only; removed
    std::int64_t bytesWritten = 0;
    // Read from the volume by the thread that completes the held files, beside the session's
    // reader.
    std::int64_t bytesReadAfterTheScan = 0;
};

// How many files the pass may hold open under the process's limit of open files (0: no
// bound, where there is no such limit).
std::size_t openFileBudget(std::int64_t openFileLimit);

// Scans the session's volume from sector 0 into its attached list and saves the wanted
// entries on the way. At the end the entries checked are those the pass was to save (named
// with --only, all otherwise), less the ones left out. interrupted is asked at the pump's pace.
RecoverPassOutcome runRecoverPass(RecoverySession& session, const RecoverPassOptions& options, const Console& console,
                                  const std::function<bool()>& interrupted);

}  // namespace vantrel::app
