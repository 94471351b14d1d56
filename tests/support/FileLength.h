#pragma once
// Sets a file's length; bytes past the old end read as zeros and, where the file system can,
// take no space (a hole), so that images of terabytes cost nothing.

#include <cstdint>
#include <filesystem>

namespace vantrel::testing {

// Throws std::runtime_error when the length cannot be set.
void setFileLength(const std::filesystem::path& file, std::uint64_t lengthBytes);

}  // namespace vantrel::testing
