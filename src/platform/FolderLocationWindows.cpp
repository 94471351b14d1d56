// On Windows a system volume is its letter: a folder lies on the volume whose letter begins
// its absolute path. An image's volume is in no drive letter: the bytes of a folder could lie
// on it only if the image were mounted, which cannot be told from here. Folders reached
// through a network share or a mounted-folder volume cannot be traced this way either.

#include "platform/FolderLocation.h"

namespace vantrel::platform {

FolderPlacement placeFolder(const std::filesystem::path& folder, const Drive& drive, const Volume& volume) {
    if (drive.isImage) return FolderPlacement::unknown;
    std::error_code error;
    const std::string root = std::filesystem::absolute(folder, error).root_name().string();
    if (error || root.size() != 2 || root[1] != ':') return FolderPlacement::unknown;
    const char letter = (root[0] >= 'a' && root[0] <= 'z') ? static_cast<char>(root[0] - 'a' + 'A') : root[0];
    return letter == volume.letter ? FolderPlacement::onVolume : FolderPlacement::offVolume;
}

}  // namespace vantrel::platform
