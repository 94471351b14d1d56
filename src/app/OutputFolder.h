#pragma once
// Checks on the folder `vantrel recover` saves into, made before the scan so that a long
// scan does not end in a folder that cannot take the files.

#include <filesystem>
#include <memory>
#include <utility>
#include <optional>
#include <string>

#include "output/SaveRun.h"
#include "platform/OpenFolder.h"

namespace vantrel::app {

// Creates the folder (and its parents) when missing. Returns why not: it exists as something
// else, or it cannot be created.
std::optional<std::string> createOutputFolder(const std::filesystem::path& folder);

// Opens the folder that every file of the run goes into, for the whole run. Returns why not
// in the second member when it cannot be opened.
std::pair<std::shared_ptr<const platform::OpenFolder>, std::optional<std::string>> holdOutputFolder(
    const std::filesystem::path& folder);

// Proves that the folder held takes a new file by creating and removing one. Returns why not
// (read-only, no permission).
std::optional<std::string> proveFolderTakesFiles(const std::shared_ptr<const platform::OpenFolder>& folder);

// What the user learns when the folder's path no longer leads to the folder the files went
// into (renamed away, replaced by a link or another folder, removed while the run went on):
// where the files are. Nothing while the path still leads there.
std::optional<std::string> movedFolderNotice(const platform::OpenFolder& folder);

// The warning for a folder of which it cannot be told whether it lies on the volume being
// read: the save goes on, but the user learns why that could not be checked.
std::string unknownPlacementWarning(const std::filesystem::path& folder, const std::string& shownSource,
                                    const std::string& why);

// The name the entry's file was saved under: its own, or the free one taken instead.
std::string savedNameOf(const SaveReport& report, const std::string& entryName);

}  // namespace vantrel::app
