#include "platform/DeviceTable.h"

#include <filesystem>

#include "platform/DriveFile.h"
#include "platform/DriveLayout.h"

namespace vantrel::platform {

namespace {

constexpr char kFirstLetter = 'C';
constexpr std::size_t kLetterCount = 'Z' - kFirstLetter + 1;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool byteRangesOverlap(std::uint64_t firstA, std::uint64_t lengthA, std::uint64_t firstB, std::uint64_t lengthB) {
    if (lengthA == 0 || lengthB == 0) return false;
    return firstA <= firstB ? firstB - firstA < lengthA : firstA - firstB < lengthB;
}

DeviceTable& DeviceTable::instance() {
    static DeviceTable table;
    return table;
}

void DeviceTable::clear() {
    drives_.clear();
    volumes_.clear();
    volumesWithoutLetter_.clear();
}

std::optional<std::string> DeviceTable::attachImage(const std::string& path) { return attach(path, false); }

std::optional<std::string> DeviceTable::attachWholeImage(const std::string& path) { return attach(path, true); }

std::optional<std::string> DeviceTable::attach(const std::string& path, bool wholeDrive) {
    auto opened = openDriveFile(path);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    const DriveFile& file = std::get<DriveFile>(opened);

    Drive drive;
    drive.path = path;
    drive.description = std::filesystem::path(path).filename().string();
    drive.isImage = !file.isBlockDevice;
    drive.lengthBytes = file.lengthBytes;
    drive.identity = file.identity;
    addDrive(std::move(drive), wholeDrive ? std::vector<Volume>{wholeDriveVolume(file)} : findVolumes(file));
    return std::nullopt;
}

void DeviceTable::addDrive(Drive drive, std::vector<Volume> volumes) {
    drive.index = static_cast<int>(drives_.size());
    for (Volume& v : volumes) {
        if (volumes_.size() >= kLetterCount) {
            volumesWithoutLetter_.push_back(v.partitionNumber == 0 ? drive.description
                                                                   : drive.description + " partition " +
                                                                         std::to_string(v.partitionNumber));
            continue;
        }
        v.letter = static_cast<char>(kFirstLetter + static_cast<int>(volumes_.size()));
        v.driveIndex = drive.index;
        volumes_.push_back(std::move(v));
    }
    drives_.push_back(std::move(drive));
}

void DeviceTable::markUnreadable(int driveIndex, std::uint64_t firstByte, std::uint64_t lengthBytes) {
    if (driveIndex < 0 || driveIndex >= static_cast<int>(drives_.size())) return;
    drives_[static_cast<std::size_t>(driveIndex)].unreadable.push_back({firstByte, lengthBytes});
}

void DeviceTable::forgetVolumeSize(char letter) {
    for (Volume& v : volumes_)
        if (v.letter == upper(letter)) v.sizeKnown = false;
}

const Drive* DeviceTable::driveAt(int index) const {
    if (index < 0 || index >= static_cast<int>(drives_.size())) return nullptr;
    return &drives_[static_cast<std::size_t>(index)];
}

const Volume* DeviceTable::volumeFor(char letter) const {
    for (const Volume& v : volumes_)
        if (v.letter == upper(letter)) return &v;
    return nullptr;
}

}  // namespace vantrel::platform
