#include "platform/DeviceTable.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/DriveFile.h"
#include "platform/DriveLayout.h"
#include "platform/EvidenceFile.h"
#include "platform/RescueMap.h"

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

std::optional<std::string> DeviceTable::attachImage(const std::string& path, const std::string& mapfilePath) {
    return attach(path, false, mapfilePath);
}

std::optional<std::string> DeviceTable::attachWholeImage(const std::string& path, const std::string& mapfilePath) {
    return attach(path, true, mapfilePath);
}

std::optional<std::string> DeviceTable::attach(const std::string& path, bool wholeDrive, const std::string& mapfilePath) {
    auto opened = openDriveFile(path);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    DriveFile& file = std::get<DriveFile>(opened);

    Drive drive;
    drive.path = path;
    drive.description = std::filesystem::path(path).filename().string();
    drive.isImage = !file.isBlockDevice;
    drive.identity = file.identity;
    if (auto error = openContainer(path, file, drive)) return error;
    drive.lengthBytes = file.lengthBytes;
    const std::uint64_t imageBytes = file.lengthBytes;
    if (!mapfilePath.empty()) {
        auto loaded = loadRescueMap(mapfilePath);
        if (auto* error = std::get_if<std::string>(&loaded)) return *error;
        const RescueMap& map = std::get<RescueMap>(loaded);
        if (auto error = checkRescueMapCovers(map, imageBytes))
            return "mapfile " + mapfilePath + " does not fit " + path + ", " + error->message;
        // A copy cut short by a failing tail: the device's size, the rest never read (and,
        // past the image's end, never readable either).
        file.lengthBytes = std::max(imageBytes, map.endByte());
        drive.lengthBytes = file.lengthBytes;
        for (const RescueMap::Hole& hole : map.holes()) {
            drive.unreadable.push_back({hole.firstByte, hole.lengthBytes});
            drive.neverReadBytes += hole.lengthBytes;
        }
        drive.mapfilePath = mapfilePath;
    }
    addDrive(std::move(drive), wholeDrive ? std::vector<Volume>{wholeDriveVolume(file)} : findVolumes(file));
    return std::nullopt;
}

std::optional<std::string> DeviceTable::openContainer(const std::string& path, DriveFile& file, Drive& drive) {
    std::array<std::uint8_t, 8> signature{};
    if (file.lengthBytes < signature.size() || !file.readAt(0, signature)) return std::nullopt;
    const EvidenceKind kind = evidenceKindOf(signature);
    if (kind == EvidenceKind::none) return std::nullopt;
    if (kind == EvidenceKind::logical)
        return "cannot attach \"" + path + "\": it is a logical evidence file (L01), which holds files copied one by "
               "one, not a disk's sectors";
    auto opened = openEvidenceFile(path);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    EvidenceFile& evidence = std::get<EvidenceFile>(opened);
    drive.containerFormat = "E01";
    drive.caseNumber = evidence.caseNumber;
    drive.evidenceNumber = evidence.evidenceNumber;
    drive.media = evidence.media;
    for (const EvidenceFile::SectorRun& run : evidence.acquiryErrors)
        drive.unreadable.push_back({run.firstSector * 512, run.sectorCount * 512});
    // From here on the drive's bytes are the media's: its partitions are looked for there.
    file.lengthBytes = evidence.media->lengthBytes();
    file.readAt = [media = evidence.media](std::uint64_t firstByte, std::span<std::uint8_t> out) {
        return media->readAt(firstByte, out);
    };
    return std::nullopt;
}

char DeviceTable::nextFreeLetter() const {
    for (std::size_t i = 0; i < kLetterCount; ++i) {
        const char letter = static_cast<char>(kFirstLetter + static_cast<int>(i));
        if (volumeFor(letter) == nullptr) return letter;
    }
    return 0;
}

void DeviceTable::addDrive(Drive drive, std::vector<Volume> volumes) {
    drive.index = static_cast<int>(drives_.size());
    for (Volume& v : volumes) {
        // A volume that comes with its letter (the system's own, on Windows) keeps it.
        if (v.letter == 0 || volumeFor(v.letter) != nullptr) v.letter = nextFreeLetter();
        if (v.letter == 0) {
            volumesWithoutLetter_.push_back(v.partitionNumber == 0 ? drive.description
                                                                   : drive.description + " partition " +
                                                                         std::to_string(v.partitionNumber));
            continue;
        }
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
