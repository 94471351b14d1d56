#pragma once
// What a finished scan means for the user: the messages to show and the exit status. Shared
// by `vantrel scan` and `vantrel recover`, so both tell the same truth about a scan.

#include <cstdint>
#include <string>
#include <vector>

#include "app/ExitCode.h"
#include "app/ScanRun.h"
#include "app/SourceVolume.h"

namespace vantrel::app {

struct ScanVerdict {
    ExitCode code = ExitCode::done;
    bool listUsable = true;             // false: nothing was read, there is no list to show
    std::vector<std::string> messages;  // warnings and errors, without the "vantrel: " prefix
};

// sourceUnreadable when the volume could not be opened (no list) or went away midway (the
// list so far); doneWithFailures for unreadable sectors and for Ctrl-C; done otherwise.
ScanVerdict judgeScan(const ResolvedSource& source, const ScanState& state, const ScanSummary& summary);

// "no AVI files found", "1 AVI file found", "3 AVI files found".
std::string describeFound(std::int32_t count);

// The line that ends a scan: "scanned card.img: 3 AVI files found", "scanned E: 3 AVI files
// found" (a letter's own colon serves).
std::string scanEndLine(const std::string& shownName, std::int32_t count);

}  // namespace vantrel::app
