#include "window/DriveRightsNotice.h"

namespace vantrel::window {
namespace {

std::string lettersWith(const std::vector<LetterAccess>& letters, platform::DriveAccess access) {
    std::string text;
    for (const LetterAccess& letter : letters) {
        if (letter.access != access) continue;
        text += ' ';
        text += letter.letter;
        text += ':';
    }
    return text;
}

}  // namespace

std::vector<LetterAccess> probeLetterAccess(const platform::DeviceTable& table) {
    std::vector<platform::DriveAccess> driveAccess;
    for (const platform::Drive& drive : table.drives()) driveAccess.push_back(platform::probeDriveAccess(drive.path));
    std::vector<LetterAccess> letters;
    for (const platform::Volume& volume : table.volumes()) {
        const bool known = volume.driveIndex >= 0 && static_cast<std::size_t>(volume.driveIndex) < driveAccess.size();
        letters.push_back({volume.letter, known ? driveAccess[static_cast<std::size_t>(volume.driveIndex)]
                                                : platform::DriveAccess::unreadable});
    }
    return letters;
}

std::string driveRightsNotice(const std::vector<LetterAccess>& letters, std::string_view fixedNotice) {
    const std::string needRights = lettersWith(letters, platform::DriveAccess::needsRights);
    const std::string unreadable = lettersWith(letters, platform::DriveAccess::unreadable);
    if (needRights.empty() && unreadable.empty()) return std::string(fixedNotice);
    std::string notice;
    if (!needRights.empty()) notice = "驱动器" + needRights + " 需要管理员权限才能读取";
    if (!unreadable.empty()) {
        if (!notice.empty()) notice += "；";
        notice += "驱动器" + unreadable + " 无法读取";
    }
    return notice;
}

}  // namespace vantrel::window
