#include "platform/TemporaryFolder.h"

namespace vantrel::platform {

std::filesystem::path temporaryFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return {};
    return folder;
}

}  // namespace vantrel::platform
