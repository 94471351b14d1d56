#pragma once
// Checks on the folder `vantrel recover` saves into, made before the scan so that a long
// scan does not end in a folder that cannot take the files.

#include <filesystem>
#include <optional>
#include <string>

#include "output/SaveRun.h"

namespace vantrel::app {

// Creates the folder (and its parents) when missing and proves it takes a new file by
// creating and removing one. Returns why not: it exists as something else, it cannot be
// created, or a file cannot be created in it (read-only, no permission).
std::optional<std::string> prepareOutputFolder(const std::filesystem::path& folder);

// The warning for a folder of which it cannot be told whether it lies on the volume being
// read: the save goes on, but the user learns why that could not be checked.
std::string unknownPlacementWarning(const std::filesystem::path& folder, const std::string& shownSource,
                                    const std::string& why);

// The name the entry's file was saved under: its own, or the free one taken instead.
std::string savedNameOf(const SaveReport& report, const std::string& entryName);

}  // namespace vantrel::app
