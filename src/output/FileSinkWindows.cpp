#include "output/FileSink.h"

namespace vantrel {

// Windows joins with a backslash; a name is never taken as a folder of its own.
std::filesystem::path joinOutputPath(const std::filesystem::path& folder, const std::string& fileName) {
    std::wstring joined = folder.native();
    if (!joined.empty() && joined.back() != L'\\' && joined.back() != L'/' && joined.back() != L':') joined += L'\\';
    return std::filesystem::path(joined) += std::filesystem::path(fileName).native();
}

}  // namespace vantrel
