#include "FileLength.h"

#include <stdexcept>

namespace vantrel::testing {

void setFileLength(const std::filesystem::path& file, std::uint64_t lengthBytes) {
    std::error_code error;
    std::filesystem::resize_file(file, lengthBytes, error);
    if (error) throw std::runtime_error("cannot set the length of " + file.string() + ": " + error.message());
}

}  // namespace vantrel::testing
