#include "output/PreviewCopy.h"

#include "platform/DeviceTable.h"
#include "platform/FolderLocation.h"
#include "platform/SystemServices.h"

namespace vantrel {

std::filesystem::path previewFilePath() { return platform::temporaryFolder() / "amr"; }

platform::FolderPlacementReport placeFolderOnScannedVolume(const std::filesystem::path& folder,
                                                           DriveLetter driveLetter) {
    if (driveLetter.empty()) return {platform::FolderPlacement::offVolume, {}};
    const platform::Volume* volume = platform::DeviceTable::instance().volumeFor(driveLetter.value());
    if (volume == nullptr) return {platform::FolderPlacement::offVolume, {}};
    return platform::traceFolderPlacement(folder, *volume);
}

platform::FolderPlacementReport placeOpenFolderOnScannedVolume(const platform::OpenFolder& folder,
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
