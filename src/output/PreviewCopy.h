#pragma once
// The temporary copy of an entry that the player plays: one file, rewritten for every
// preview, in the temporary-files folder, with no extension (the player recognises AVI by
// its content).

#include <filesystem>
#include <string_view>

#include "platform/DriveLetter.h"

namespace vantrel {

std::filesystem::path previewFilePath();

// True when writing into the folder could overwrite sectors of the volume behind the letter,
// which may still hold recoverable files.
bool folderLiesOnScannedVolume(const std::filesystem::path& folder, DriveLetter driveLetter);

}  // namespace vantrel
