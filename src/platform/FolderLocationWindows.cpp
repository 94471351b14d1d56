// On Windows a volume is its letter: a folder lies on the volume whose letter begins its
// absolute path. Folders reached through a network share or a mounted-folder volume cannot
// be traced this way.

#include "platform/FolderLocation.h"

namespace vantrel::platform {

FolderPlacementReport traceFolderPlacement(const std::filesystem::path& folder, const Drive& /*drive*/,
                                           const Volume& volume) {
    std::error_code error;
    const std::string root = std::filesystem::absolute(folder, error).root_name().string();
    if (error || root.size() != 2 || root[1] != ':')
        return {FolderPlacement::unknown, folder.string() + " is not on a drive letter (a network share?)"};
    const char letter = (root[0] >= 'a' && root[0] <= 'z') ? static_cast<char>(root[0] - 'a' + 'A') : root[0];
    return {letter == volume.letter ? FolderPlacement::onVolume : FolderPlacement::offVolume, {}};
}

bool fileIsReadAsDrive(const std::filesystem::path& path) {
    for (const Drive& drive : DeviceTable::instance().drives()) {
        std::error_code error;
        if (std::filesystem::equivalent(path, drive.path, error) && !error) return true;
    }
    return false;
}

}  // namespace vantrel::platform
