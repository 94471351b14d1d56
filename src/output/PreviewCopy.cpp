#include "output/PreviewCopy.h"

#include "platform/DeviceTable.h"
#include "platform/FolderLocation.h"

namespace vantrel {

std::filesystem::path previewFilePath() {
    std::error_code ignored;
    return std::filesystem::temp_directory_path(ignored) / "amr";
}

platform::FolderPlacementReport placeFolderOnScannedVolume(const std::filesystem::path& folder,
                                                           DriveLetter driveLetter) {
    if (driveLetter.empty()) return {platform::FolderPlacement::offVolume, {}};
    const platform::Volume* volume = platform::DeviceTable::instance().volumeFor(driveLetter.value());
    if (volume == nullptr) return {platform::FolderPlacement::offVolume, {}};
    return platform::traceFolderPlacement(folder, *volume);
}

bool folderLiesOnScannedVolume(const std::filesystem::path& folder, DriveLetter driveLetter) {
    return placeFolderOnScannedVolume(folder, driveLetter).placement == platform::FolderPlacement::onVolume;
}

bool folderMayLieOnScannedVolume(const std::filesystem::path& folder, DriveLetter driveLetter) {
    return placeFolderOnScannedVolume(folder, driveLetter).placement != platform::FolderPlacement::offVolume;
}

}  // namespace vantrel
