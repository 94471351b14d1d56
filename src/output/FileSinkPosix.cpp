#include "output/FileSink.h"

namespace vantrel {

std::filesystem::path joinOutputPath(const std::filesystem::path& folder, const std::string& fileName) {
    return folder / std::filesystem::path(fileName);
}

}  // namespace vantrel
