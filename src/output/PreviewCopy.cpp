#include "output/PreviewCopy.h"

#include "platform/DeviceTable.h"
#include "platform/FolderLocation.h"

namespace vantrel {

std::filesystem::path previewFilePath() {
    std::error_code ignored;
    return std::filesystem::temp_directory_path(ignored) / "amr";
}

bool folderLiesOnScannedVolume(const std::filesystem::path& folder, std::string_view driveLetter) {
    if (driveLetter.size() != 1) return false;
    const platform::Volume* volume = platform::DeviceTable::instance().volumeFor(driveLetter[0]);
    return volume != nullptr && platform::folderLiesOnVolume(folder, *volume);
}

}  // namespace vantrel
