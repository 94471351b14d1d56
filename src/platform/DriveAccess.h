#pragma once
// Whether this process can read a drive's backing device or image right now. Raw disks are
// normally readable only with administrator rights (root, or the disk group on Linux), so the
// window and `vantrel drives` list every drive and say which ones this user cannot read,
// instead of leaving them out.

#include <string>

namespace vantrel::platform {

enum class DriveAccess {
    readable,     // opened for reading
    needsRights,  // refused to this user; an administrator would be let in
    unreadable,   // refused or failed for another reason (missing, no medium, refused even to the administrator)
};

// Opens path read-only and closes it again at once; nothing is read.
DriveAccess probeDriveAccess(const std::string& path);

// The verdict for an open that failed: a refusal means missing rights unless the process
// already runs as administrator, in which case no rights would help.
DriveAccess accessAfterFailedOpen(bool refused, bool runningAsAdministrator);

}  // namespace vantrel::platform
