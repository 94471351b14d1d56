#pragma once
// A folder of its own for one test, removed with everything in it when the test ends.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vantrel::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& path);
void writeWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace vantrel::testing
