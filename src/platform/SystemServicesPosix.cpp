#include "platform/SystemServices.h"

#include <unistd.h>

namespace vantrel::platform {

bool runningAsAdministrator() { return ::geteuid() == 0; }

std::filesystem::path temporaryFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return {};
    return folder;
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace vantrel::platform
