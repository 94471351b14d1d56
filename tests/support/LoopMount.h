#pragma once
// Loop devices and mounts over image files that a test makes, for tests that need a real
// block device or a real file system (root only; a test skips with the reason returned when
// the machine refuses). Everything made is undone when its object goes: mounts are taken
// down (lazily when still busy), loop devices detached.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

// Runs a program (no shell) with standard output and error captured; its exit status, or -1
// when it could not be run.
int runTool(const std::vector<std::string>& arguments, std::string* output = nullptr);

// The byte range of an image that a loop device shows: from offsetBytes on, lengthBytes of
// it (0: to the image's end).
struct LoopRange {
    std::uint64_t offsetBytes = 0;
    std::uint64_t lengthBytes = 0;
};

// An image file, or a byte range of it, bound to a free loop device.
class LoopDevice {
public:
    LoopDevice() = default;
    ~LoopDevice() { detach(); }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    // Why not, when the machine refuses (not root, no loop device free).
    std::optional<std::string> attach(const std::filesystem::path& image, LoopRange range = {}, bool readOnly = false);
    void detach();
    // "/dev/loopN"; empty when not attached.
    const std::string& path() const { return path_; }
    // "loopN", as /sys/block names it.
    std::string name() const;

private:
    std::string path_;
};

// One mount made for a test.
class TestMount {
public:
    TestMount() = default;
    ~TestMount() { unmount(); }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    // Makes a new file system on target (a device or an image file) with mkfs ("mkfs.ext2",
    // with its options, the target last) and mounts it, as fileSystemType, at mountPoint.
    // Returns why not.
    std::optional<std::string> mountNew(const std::vector<std::string>& mkfs, const std::string& target,
                                        const std::string& fileSystemType, const std::filesystem::path& mountPoint);
    // Mounts with a mount program of its own (a FUSE file system: "mount.exfat-fuse" and its
    // device), the mount point appended last. Such a program can report success and leave the
    // folder a plain one (and a test would then write into its temporary folder, believing it a
    // card), so the folder must be a new mount afterwards. Returns why not.
    std::optional<std::string> mountWith(const std::vector<std::string>& mountProgram,
                                         const std::filesystem::path& mountPoint);
    // folder, bound read-only at mountPoint.
    std::optional<std::string> bindReadOnly(const std::filesystem::path& folder, const std::filesystem::path& mountPoint);
    // Makes the mounted file system read-only in place; false when the kernel refuses.
    bool remountReadOnly();
    std::uint64_t freeBytes() const;
    void unmount();

private:
    std::filesystem::path mountPoint_;
};

// The common case: a new file system on the image (or a byte range of it) through a loop
// device, mounted at mountPoint.
class MountedImage {
public:
    // Why not, when the machine refuses.
    std::optional<std::string> mount(const std::filesystem::path& image, const std::vector<std::string>& mkfs,
                                     const std::string& fileSystemType, const std::filesystem::path& mountPoint,
                                     LoopRange range = {});
    const std::string& loopDevice() const { return loop_.path(); }
    TestMount& fileSystem() { return mount_; }

private:
    // Declared first, destroyed last: the mount goes before its device.
    LoopDevice loop_;
    TestMount mount_;
};

}  // namespace vantrel::testing
