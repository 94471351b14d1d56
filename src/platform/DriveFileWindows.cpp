// Image files on Windows. Raw devices are not attached there: the system serves them under
// their own names.

#include "platform/DriveFile.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace vantrel::platform {

namespace {

std::string failure(const std::string& path, const std::string& reason) {
    return "cannot attach \"" + path + "\": " + reason;
}

}  // namespace

std::variant<DriveFile, std::string> openDriveFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return failure(path, "it does not exist");
    if (error) return failure(path, error.message());
    if (status.type() == fs::file_type::directory) return failure(path, "it is a folder");
    if (status.type() != fs::file_type::regular) return failure(path, "it is not an image file");

    DriveFile drive;
    drive.lengthBytes = fs::file_size(path, error);
    if (error) return failure(path, error.message());
    if (drive.lengthBytes == 0) return failure(path, "it is empty");
    auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!stream->is_open()) return failure(path, "it cannot be opened for reading");

    drive.readAt = [stream](std::uint64_t firstByte, std::span<std::uint8_t> out) {
        stream->clear();
        stream->seekg(static_cast<std::streamoff>(firstByte));
        stream->read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
        return stream->gcount() == static_cast<std::streamsize>(out.size());
    };
    std::uint8_t firstByte = 0;
    if (!drive.readAt(0, std::span(&firstByte, 1))) return failure(path, "it cannot be read");
    return drive;
}

}  // namespace vantrel::platform
