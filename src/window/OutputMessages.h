#pragma once
// Texts of the messages that end a save, a preview or a sample export, and of the save's
// question about a folder on the scanned volume.

#include <filesystem>
#include <string>
#include <string_view>

#include "output/EntryCopier.h"
#include "output/SaveRun.h"
#include "window/MessageText.h"

namespace vantrel::window {

// A complete save: "保存完成" (information, title "完成"). A drive that could not be opened
// before any file was written: the drive error. Otherwise a warning naming every file that
// was not saved with its reason, the count of files saved, and the sectors saved as zeros.
// Files saved under another name, because their own was taken, are listed in either case.
MessageText saveOutcomeMessage(const SaveReport& report, DriveLetter driveLetter);

// Asked before saving into a folder on the volume being scanned.
std::string saveOnScannedVolumeQuestion(const std::filesystem::path& folder, DriveLetter driveLetter);

// Asked before saving into a folder of which it cannot be told whether it lies on the volume
// being scanned (a network share, storage that cannot be traced).
std::string saveMaybeOnScannedVolumeQuestion(const std::filesystem::path& folder, DriveLetter driveLetter);

// The preview's copy would go onto the volume being scanned, so it was not made.
std::string previewOnScannedVolumeMessage(const std::filesystem::path& previewFile, DriveLetter driveLetter);

// The preview's copy failed (drive not opened, file not written); nothing is played.
std::string previewCopyFailedMessage(const CopyResult& copy, const std::filesystem::path& previewFile,
                                     DriveLetter driveLetter);

// The player could not be started.
std::string playerUnavailableMessage();

// The sample could not be written to the chosen file.
std::string sampleWriteFailedMessage(const std::filesystem::path& file, std::string_view reason);

// The sample could not be read: the drive cannot be opened.
std::string sampleDriveMessage(DriveLetter driveLetter);

}  // namespace vantrel::window
