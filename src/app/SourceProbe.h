#pragma once
// Why a path cannot be read as a source (an image file or a block device), in words a user
// can act on; nothing when it can be opened for reading.

#include <optional>
#include <string>

namespace vantrel::app {

// Tells apart: no such path, a folder, something that is neither a regular file nor a block
// device (a FIFO would block the open, a character device is no disk), and an open that
// fails (naming root when permission is the reason). The path is shown as given.
std::optional<std::string> sourceProblem(const std::string& path);

}  // namespace vantrel::app
