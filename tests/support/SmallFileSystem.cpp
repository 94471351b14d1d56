#include "SmallFileSystem.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel::testing {

SmallFileSystem::SmallFileSystem(const std::filesystem::path& mountPoint, std::uint64_t sizeBytes)
    : mountPoint_(mountPoint) {
    if (::geteuid() != 0) {
        why_ = "mounting a small file system needs root";
        return;
    }
    std::filesystem::create_directories(mountPoint_);
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    if (::mount("vantrel-test", mountPoint_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_ = std::string("tmpfs cannot be mounted here: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
    if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

}  // namespace vantrel::testing
