#include "platform/FolderLocation.h"

namespace vantrel::platform {

FolderPlacementReport traceFolderPlacement(const std::filesystem::path& folder, const Volume& volume) {
    const Drive* drive = DeviceTable::instance().driveAt(volume.driveIndex);
    if (drive == nullptr) return {FolderPlacement::unknown, "the drive of the volume is no longer attached"};
    return traceFolderPlacement(folder, *drive, volume);
}

FolderPlacementReport traceFolderPlacement(const OpenFolder& folder, const Volume& volume) {
    const Drive* drive = DeviceTable::instance().driveAt(volume.driveIndex);
    if (drive == nullptr) return {FolderPlacement::unknown, "the drive of the volume is no longer attached"};
    return traceFolderPlacement(folder, *drive, volume);
}

FolderPlacement placeFolder(const std::filesystem::path& folder, const Drive& drive, const Volume& volume) {
    return traceFolderPlacement(folder, drive, volume).placement;
}

FolderPlacement placeFolder(const std::filesystem::path& folder, const Volume& volume) {
    return traceFolderPlacement(folder, volume).placement;
}

bool folderLiesOnVolume(const std::filesystem::path& folder, const Volume& volume) {
    return placeFolder(folder, volume) == FolderPlacement::onVolume;
}

}  // namespace vantrel::platform
