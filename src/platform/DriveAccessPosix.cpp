#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/DriveAccess.h"
#include "platform/SystemServices.h"

namespace vantrel::platform {

DriveAccess probeDriveAccess(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return DriveAccess::readable;
    }
    const bool refused = errno == EACCES || errno == EPERM;
    return accessAfterFailedOpen(refused, runningAsAdministrator());
}

}  // namespace vantrel::platform
