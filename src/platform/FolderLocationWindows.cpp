// On Windows a system volume is its letter: a folder lies on the volume whose letter begins
// its absolute path. An image's volume is in no drive letter: the bytes of a folder could lie
// in it only if the system had mounted the image. Windows mounts virtual-disk files and disc
// images itself (.vhd, .vhdx, .iso), which cannot be told from here; a raw image (.img, .dd,
// .bin, a file without extension) it never mounts, so no folder's bytes lie in one, and
// writing into any folder leaves it as it is. Folders reached through a network share or a
// mounted-folder volume cannot be traced by their letter either.

#include "platform/FolderLocation.h"

namespace vantrel::platform {

namespace {

// shown: the folder as the user named it; located: its absolute path, from which the drive
// letter is read.
bool systemMayMount(const std::filesystem::path& image) {
    std::wstring extension = image.extension().native();
    for (wchar_t& c : extension)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return extension == L".vhd" || extension == L".vhdx" || extension == L".iso";
}

FolderPlacementReport placeByLetter(const std::filesystem::path& shown, const std::filesystem::path& located,
                                    const Drive& drive, const Volume& volume) {
    if (drive.isImage && !systemMayMount(drive.path)) return {FolderPlacement::offVolume, {}};
    if (drive.isImage)
        return {FolderPlacement::unknown, "the volume is an image file that Windows may have mounted; whether " +
                                              shown.string() + " lies on it cannot be told"};
    std::wstring text = located.native();
    // A handle's final path comes as "\\?\C:\...".
    if (text.rfind(L"\\\\?\\", 0) == 0) text = text.substr(4);
    if (text.size() < 2 || text[1] != L':')
        return {FolderPlacement::unknown, shown.string() + " is not on a drive letter (a network share?)"};
    const wchar_t first = text[0];
    const char letter = static_cast<char>((first >= L'a' && first <= L'z') ? first - L'a' + L'A' : first);
    return {letter == volume.letter ? FolderPlacement::onVolume : FolderPlacement::offVolume, {}};
}

}  // namespace

FolderPlacementReport traceFolderPlacement(const std::filesystem::path& folder, const Drive& drive,
                                           const Volume& volume) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) return {FolderPlacement::unknown, folder.string() + " is not on a drive letter (a network share?)"};
    return placeByLetter(folder, absolute, drive, volume);
}

FolderPlacementReport traceFolderPlacement(const OpenFolder& folder, const Drive& drive, const Volume& volume) {
    const std::filesystem::path whereNow = folder.whereNow();
    if (whereNow.empty()) return {FolderPlacement::unknown, folder.path().string() + " cannot be examined"};
    return placeByLetter(folder.path(), whereNow, drive, volume);
}

bool fileIsReadAsDrive(const std::filesystem::path& path) {
    for (const Drive& drive : DeviceTable::instance().drives()) {
        std::error_code error;
        if (std::filesystem::equivalent(path, drive.path, error) && !error) return true;
    }
    return false;
}

}  // namespace vantrel::platform
