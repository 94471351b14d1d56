#include "platform/DriveAccess.h"

namespace vantrel::platform {

DriveAccess accessAfterFailedOpen(bool refused, bool runningAsAdministrator) {
    return refused && !runningAsAdministrator ? DriveAccess::needsRights : DriveAccess::unreadable;
}

}  // namespace vantrel::platform
