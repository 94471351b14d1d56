#include "app/SourceProbe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/SystemServices.h"

namespace vantrel::app {
namespace {

std::string permissionProblem(const std::string& path) {
    if (platform::runningAsAdministrator())
        return path + ": permission denied, even to root: this system does not let it be read here";
    return path + ": permission denied; reading a disk, or an image you do not own, needs root "
                  "(or membership of the disk group)";
}

}  // namespace

std::optional<std::string> sourceProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return path + ": no such file or device";
    if (error == std::errc::permission_denied) return permissionProblem(path);
    if (error) return path + ": " + error.message();
    if (status.type() == fs::file_type::directory)
        return path + " is a folder; give an image file or a block device";
    if (status.type() != fs::file_type::regular && status.type() != fs::file_type::block)
        return path + " is neither an image file nor a block device";

    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        const int reason = errno;
        if (reason == EACCES || reason == EPERM) return permissionProblem(path);
        return path + ": cannot be opened: " + std::strerror(reason);
    }
    std::fclose(file);
    return std::nullopt;
}

}  // namespace vantrel::app
