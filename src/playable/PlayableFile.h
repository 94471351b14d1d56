#pragma once
// A playable copy written as a new file, the way every output file is made: under a temporary
// name beside the target, renamed to its name only when whole, never over a file that exists.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/OpenFolder.h"
#include "playable/PlayableCopy.h"

namespace vantrel::playable {

struct PlayableFileResult {
    bool written = false;
    std::string error;  // why not, when not
    std::filesystem::path savedPath;  // where it went: another name when the one asked for was taken
};

PlayableFileResult writePlayableFile(PlayableCopy& copy, ByteSource& source, const std::filesystem::path& target,
                                     const CopyProgress& progress = {});
// The same as a file named name in a folder held open, wherever its path leads by then.
PlayableFileResult writePlayableFile(PlayableCopy& copy, ByteSource& source,
                                     const std::shared_ptr<const platform::OpenFolder>& folder, const std::string& name,
                                     const CopyProgress& progress = {});

}  // namespace vantrel::playable
