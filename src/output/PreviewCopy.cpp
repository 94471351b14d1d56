#include "output/PreviewCopy.h"

#include "platform/DeviceTable.h"
#include "platform/FolderLocation.h"
#include "platform/TemporaryFolder.h"

namespace vantrel {

std::filesystem::path previewFilePath() { return platform::temporaryFolder() / "amr"; }

bool folderLiesOnScannedVolume(const std::filesystem::path& folder, std::string_view driveLetter) {
    if (driveLetter.size() != 1) return false;
    const platform::Volume* volume = platform::DeviceTable::instance().volumeFor(driveLetter[0]);
    return volume != nullptr && platform::folderLiesOnVolume(folder, *volume);
}

}  // namespace vantrel
