#pragma once
// The save half of `vantrel recover`: the checked entries into the folder with a progress
// line in bytes, then what happened, file by file, on the console.

#include <filesystem>
#include <functional>

#include "app/Console.h"
#include "app/ExitCode.h"
#include "app/SourceVolume.h"
#include "session/RecoverySession.h"

namespace vantrel::app {

// Saves the session's checked entries into folder; cancelled is asked before and inside
// every entry.
SaveReport saveWithProgress(RecoverySession& session, const std::filesystem::path& folder, const Console& console,
                            const std::function<bool()>& cancelled);

// Prints a line per file saved (standard output) and per problem (standard error), then the
// count. Returns code, made worse by what went wrong: doneWithFailures for a file not saved,
// unreadable sectors or a cancel; sourceUnreadable for a drive that could not be opened.
ExitCode reportSave(const SaveReport& report, const FoundFileList& list, const ResolvedSource& source,
                    const std::filesystem::path& folder, const Console& console, ExitCode code);

}  // namespace vantrel::app
