#include "platform/FolderLocation.h"

namespace vantrel::platform {

FolderPlacement placeFolder(const std::filesystem::path& folder, const Volume& volume) {
    const Drive* drive = DeviceTable::instance().driveAt(volume.driveIndex);
    if (drive == nullptr) return FolderPlacement::unknown;
    return placeFolder(folder, *drive, volume);
}

bool folderLiesOnVolume(const std::filesystem::path& folder, const Volume& volume) {
    return placeFolder(folder, volume) == FolderPlacement::onVolume;
}

}  // namespace vantrel::platform
