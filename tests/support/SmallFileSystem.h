#pragma once
// A small RAM file system mounted on a folder of its own, for tests of a disk that fills up:
// writes past its size fail with ENOSPC as on a real full disk. Needs root (mount); ready()
// is false with the reason elsewhere, and the test skips. Unmounted on destruction.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantrel::testing {

class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& mountPoint, std::uint64_t sizeBytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool ready() const { return mounted_; }
    const std::string& whyNot() const { return why_; }
    const std::filesystem::path& path() const { return mountPoint_; }

private:
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace vantrel::testing
