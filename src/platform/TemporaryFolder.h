#pragma once
// The folder for temporary files, from the system's own call (the TMPDIR rule on POSIX,
// GetTempPathW on Windows), without a trailing separator.

#include <filesystem>

namespace vantrel::platform {

// Empty when the system names none that exists.
std::filesystem::path temporaryFolder();

}  // namespace vantrel::platform
