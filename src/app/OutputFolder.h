#pragma once
// Checks on the folder `vantrel recover` saves into, made before the scan so that a long
// scan does not end in a folder that cannot take the files.

#include <filesystem>
#include <optional>
#include <string>

namespace vantrel::app {

// Creates the folder (and its parents) when missing and proves it takes a new file by
// creating and removing one. Returns why not: it exists as something else, it cannot be
// created, or a file cannot be created in it (read-only, no permission).
std::optional<std::string> prepareOutputFolder(const std::filesystem::path& folder);

}  // namespace vantrel::app
