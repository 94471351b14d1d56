#include "LoopMount.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel::testing {

namespace fs = std::filesystem;

int runTool(const std::vector<std::string>& arguments, std::string* output) {
    int channel[2];
    if (arguments.empty() || ::pipe(channel) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::dup2(channel[1], STDOUT_FILENO);
        ::dup2(channel[1], STDERR_FILENO);
        ::close(channel[0]);
        ::close(channel[1]);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (output != nullptr) *output = text;
    return WIFEXITED(status) && WEXITSTATUS(status) != 127 ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> LoopDevice::attach(const fs::path& image, LoopRange range, bool readOnly) {
    if (::geteuid() != 0) return "loop devices need root";
    std::vector<std::string> command = {"losetup", "--find", "--show"};
    if (readOnly) command.push_back("--read-only");
    if (range.offsetBytes != 0) command.insert(command.end(), {"--offset", std::to_string(range.offsetBytes)});
    if (range.lengthBytes != 0) command.insert(command.end(), {"--sizelimit", std::to_string(range.lengthBytes)});
    command.push_back(image.string());
    std::string output;
    if (runTool(command, &output) != 0) return "losetup refused: " + output;
    const std::string device = output.substr(0, output.find('\n'));
    if (device.rfind("/dev/loop", 0) != 0) return "losetup named no loop device: " + output;
    path_ = device;
    return std::nullopt;
}

void LoopDevice::detach() {
    if (path_.empty()) return;
    runTool({"losetup", "-d", path_});
    path_.clear();
}

std::string LoopDevice::name() const { return path_.empty() ? std::string() : fs::path(path_).filename().string(); }

std::optional<std::string> TestMount::mountNew(const std::vector<std::string>& mkfs, const std::string& target,
                                               const std::string& fileSystemType, const fs::path& mountPoint) {
    if (::geteuid() != 0) return "mounting needs root";
    std::vector<std::string> command = mkfs;
    command.push_back(target);
    std::string output;
    if (runTool(command, &output) != 0) return command.front() + " failed or is missing: " + output;
    fs::create_directories(mountPoint);
    if (::mount(target.c_str(), mountPoint.c_str(), fileSystemType.c_str(), 0, nullptr) != 0)
        return "mount refused: " + std::string(std::strerror(errno));
    mountPoint_ = mountPoint;
    return std::nullopt;
}

namespace {

// A mount point lies on another device than the folder that holds it.
bool isMountPoint(const fs::path& folder) {
    struct stat self {};
    struct stat parent {};
    if (::stat(folder.c_str(), &self) != 0) return false;
    if (::stat(folder.parent_path().c_str(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev;
}

}  // namespace

std::optional<std::string> TestMount::mountWith(const std::vector<std::string>& mountProgram,
                                                const fs::path& mountPoint) {
    if (::geteuid() != 0) return "mounting needs root";
    fs::create_directories(mountPoint);
    if (isMountPoint(mountPoint)) return "already a mount point: " + mountPoint.string();
    std::vector<std::string> command = mountProgram;
    command.push_back(mountPoint.string());
    std::string output;
    const int status = runTool(command, &output);
    if (isMountPoint(mountPoint)) mountPoint_ = mountPoint;  // taken down by unmount() even when the program failed
    if (status != 0) return command.front() + " failed or is missing: " + output;
    if (mountPoint_.empty()) return command.front() + " reported success but mounted nothing: " + output;
    return std::nullopt;
}

std::optional<std::string> TestMount::bindReadOnly(const fs::path& folder, const fs::path& mountPoint) {
    if (::geteuid() != 0) return "mounting needs root";
    fs::create_directories(mountPoint);
    if (::mount(folder.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return "bind mount refused: " + std::string(std::strerror(errno));
    mountPoint_ = mountPoint;
    if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return "read-only remount refused: " + std::string(std::strerror(errno));
    return std::nullopt;
}

bool TestMount::remountReadOnly() {
    return ::mount(nullptr, mountPoint_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

std::uint64_t TestMount::freeBytes() const {
    struct statvfs info {};
    if (::statvfs(mountPoint_.c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void TestMount::unmount() {
    if (mountPoint_.empty()) return;
    if (::umount2(mountPoint_.c_str(), 0) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    mountPoint_.clear();
}

std::optional<std::string> MountedImage::mount(const fs::path& image, const std::vector<std::string>& mkfs,
                                               const std::string& fileSystemType, const fs::path& mountPoint,
                                               LoopRange range) {
    if (auto refused = loop_.attach(image, range)) return refused;
    return mount_.mountNew(mkfs, loop_.path(), fileSystemType, mountPoint);
}

}  // namespace vantrel::testing
