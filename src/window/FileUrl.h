#pragma once
// A local file as a file: URL, for the browser or the desktop's program to open it.

#include <filesystem>
#include <string>

namespace vantrel::window {

// "file:///usr/share/doc/vantrel/README.md", "file:///C:/Program%20Files/vantrel/README.md":
// the path made absolute with forward slashes, every byte but letters, digits and -._~/:
// percent-encoded (UTF-8 names included).
std::string fileUrl(const std::filesystem::path& file);

}  // namespace vantrel::window
