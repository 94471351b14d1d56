#pragma once
// `vantrel recover --playable`: after the save, beside each file as found, a playable copy
// under the same name in the folder "playable" inside the output folder, for every saved file
// that needs one (never closed, cut, damaged, reassembled without an index, an index that does
// not match). Files already complete and consistent get none. The copies are made from the
// saved files, so they hold exactly the chunks the files as found hold.

#include <filesystem>
#include <functional>

#include "app/Console.h"
#include "app/ExitCode.h"
#include "output/SaveRun.h"

namespace vantrel::app {

// The folder the copies go into, inside the output folder.
inline constexpr const char* kPlayableFolderName = "playable";

// Prints a line per copy made with what it mends (standard output), and per file that no
// consistent copy can be made of or that could not be written (standard error), then the
// count. Returns code, made worse (doneWithFailures) by a copy not written or a cancel.
ExitCode writePlayableCopies(const SaveReport& report, const std::filesystem::path& folder, const Console& console,
                             const std::function<bool()>& interrupted, ExitCode code);

}  // namespace vantrel::app
