#pragma once
// The status bar's notice when some drives cannot be read. The window lists every drive even
// without the rights to read raw disks (images still work), so the notice says which letters
// need administrator rights and which cannot be read at all; with every drive readable it is
// the window's fixed notice.

#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceTable.h"
#include "platform/DriveAccess.h"

namespace vantrel::window {

struct LetterAccess {
    char letter = 0;
    platform::DriveAccess access = platform::DriveAccess::readable;
};

// Every letter of the table with what this process may do with its drive; each drive is
// opened once, whatever number of letters it has.
std::vector<LetterAccess> probeLetterAccess(const platform::DeviceTable& table);

// "驱动器 C: D: 需要管理员权限才能读取；驱动器 E: 无法读取", each part only when it has
// letters; fixedNotice when every letter is readable.
std::string driveRightsNotice(const std::vector<LetterAccess>& letters, std::string_view fixedNotice);

}  // namespace vantrel::window
