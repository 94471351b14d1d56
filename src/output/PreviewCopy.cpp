#include "output/PreviewCopy.h"

#include "platform/DeviceTable.h"
#include "platform/FolderLocation.h"

namespace vantrel {

std::filesystem::path previewFilePath() {
    std::error_code ignored;
    return std::filesystem::temp_directory_path(ignored) / "amr";
}

bool folderLiesOnScannedVolume(const std::filesystem::path& folder, DriveLetter driveLetter) {
    if (driveLetter.empty()) return false;
    const platform::Volume* volume = platform::DeviceTable::instance().volumeFor(driveLetter.value());
    return volume != nullptr && platform::folderLiesOnVolume(folder, *volume);
}

}  // namespace vantrel
