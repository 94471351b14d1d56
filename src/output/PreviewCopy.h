#pragma once
// The temporary copy of an entry that the player plays: one file, rewritten for every
// preview, in the temporary-files folder, with no extension (the player recognises AVI by
// its content).

#include <filesystem>

#include "platform/DriveLetter.h"
#include "platform/FolderLocation.h"

namespace vantrel {

std::filesystem::path previewFilePath();

// True when writing into the folder could overwrite sectors of the volume behind the letter,
// which may still hold recoverable files.
bool folderLiesOnScannedVolume(const std::filesystem::path& folder, DriveLetter driveLetter);

// Where the folder lies against the volume behind the letter: on it, off it, or cannot be
// told (with the reason). A letter with no volume behind it is off: nothing is read there.
platform::FolderPlacementReport placeFolderOnScannedVolume(const std::filesystem::path& folder,
                                                           DriveLetter driveLetter);

// The same for a folder held open, judged by the folder the handle holds.
platform::FolderPlacementReport placeOpenFolderOnScannedVolume(const platform::OpenFolder& folder,
                                                               DriveLetter driveLetter);

// True unless the folder is known to lie off the volume: for the window, which asks before
// saving where that cannot be told just as where the folder is on the volume.
bool folderMayLieOnScannedVolume(const std::filesystem::path& folder, DriveLetter driveLetter);

}  // namespace vantrel
