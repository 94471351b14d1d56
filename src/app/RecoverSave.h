#pragma once
// What `vantrel recover` tells of its files, file by file, on the console.

#include <filesystem>
#include <functional>

#include "app/Console.h"
#include "app/ExitCode.h"
#include "app/SourceVolume.h"
#include "session/RecoverySession.h"

namespace vantrel::app {

// Prints a line per file saved (standard output) and per problem (standard error), then the
// count. Returns code, made worse by what went wrong: doneWithFailures for a file not saved,
// unreadable sectors or a cancel; sourceUnreadable for a drive that could not be opened.
// The session's list is the one saved from.
ExitCode reportSave(const SaveReport& report, const RecoverySession& session, const ResolvedSource& source,
                    const std::filesystem::path& folder, const Console& console, ExitCode code);

}  // namespace vantrel::app
