// Tracing the storage under a folder through the kernel's view of block devices.

#include "platform/FolderLocation.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::platform {

namespace {

namespace fs = std::filesystem;

// A byte range that the folder's storage occupies, either on a whole disk (by its device
// number) or inside an image file (by its file identity).
struct Extent {
    bool inFile = false;
    dev_t device = 0;  // the whole disk; or, for a file, the device its inode lives on
    ino_t inode = 0;
    std::uint64_t firstByte = 0;
    std::uint64_t lengthBytes = 0;
};

struct Storage {
    std::vector<Extent> extents;
    bool complete = true;  // false when some part of the storage could not be traced
};

constexpr int kMaxDepth = 8;  // loop on dm on loop... deeper than any real stack

std::optional<std::string> firstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    return line;
}

std::optional<std::uint64_t> number(const fs::path& path) {
    const auto line = firstLine(path);
    if (!line) return std::nullopt;
    std::istringstream in(*line);
    std::uint64_t value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

std::optional<dev_t> deviceNumber(const fs::path& devFile) {
    const auto line = firstLine(devFile);
    if (!line) return std::nullopt;
    unsigned major = 0;
    unsigned minor = 0;
    char colon = 0;
    std::istringstream in(*line);
    if (!(in >> major >> colon >> minor) || colon != ':') return std::nullopt;
    return makedev(major, minor);
}

std::optional<fs::path> sysfsDirectory(dev_t device) {
    std::error_code error;
    const fs::path link = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    fs::path dir = fs::canonical(link, error);
    if (error) return std::nullopt;
    return dir;
}

// Where a block device sits on its whole disk.
struct DiskPlace {
    fs::path diskDirectory;
    dev_t disk = 0;
    std::uint64_t firstByte = 0;
    std::uint64_t lengthBytes = 0;
};

// sysfs gives starts and sizes in 512-byte units whatever the device's sector size.
std::optional<DiskPlace> placeOnDisk(dev_t device) {
    const auto dir = sysfsDirectory(device);
    if (!dir) return std::nullopt;
    std::error_code ignored;
    const bool isPartition = fs::exists(*dir / "partition", ignored);
    DiskPlace place;
    place.diskDirectory = isPartition ? dir->parent_path() : *dir;
    const auto disk = deviceNumber(place.diskDirectory / "dev");
    const auto sizeUnits = number(*dir / "size");
    const auto startUnits = isPartition ? number(*dir / "start") : std::optional<std::uint64_t>(0);
    if (!disk || !sizeUnits || !startUnits) return std::nullopt;
    place.disk = *disk;
    place.firstByte = *startUnits * 512;
    place.lengthBytes = *sizeUnits * 512;
    return place;
}

void traceFileSystemDevice(dev_t fileSystemDevice, const fs::path& anyPathOnIt, int depth, Storage& out);

void traceBlockDevice(dev_t device, int depth, Storage& out) {
    if (depth > kMaxDepth) {
        out.complete = false;
        return;
    }
    const auto place = placeOnDisk(device);
    if (!place) {
        out.complete = false;
        return;
    }
    out.extents.push_back({false, place->disk, 0, place->firstByte, place->lengthBytes});

    const fs::path loop = place->diskDirectory / "loop";
    if (auto backing = firstLine(loop / "backing_file")) {
        struct stat file {};
        const auto offset = number(loop / "offset");
        if (::stat(backing->c_str(), &file) != 0 || !offset) {
            out.complete = false;  // a deleted or unreachable backing file
        } else {
            out.extents.push_back({true, file.st_dev, file.st_ino, *offset + place->firstByte, place->lengthBytes});
            traceFileSystemDevice(file.st_dev, *backing, depth + 1, out);
        }
    }

    std::error_code error;
    for (const auto& slave : fs::directory_iterator(place->diskDirectory / "slaves", error)) {
        if (const auto slaveDevice = deviceNumber(slave.path() / "dev"))
            traceBlockDevice(*slaveDevice, depth + 1, out);
        else
            out.complete = false;
    }
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// Mount points in /proc/self/mountinfo escape blanks and backslashes as octal.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            out.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

struct MountEntry {
    std::string deviceText;  // "major:minor"
    fs::path mountPoint;
    std::string fileSystemType;
    std::string source;
};

std::vector<MountEntry> mountTable() {
    std::vector<MountEntry> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, deviceText, root, mountPoint, word;
        if (!(fields >> id >> parent >> deviceText >> root >> mountPoint)) continue;
        while (fields >> word && word != "-") {
        }
        MountEntry entry;
        entry.deviceText = deviceText;
        entry.mountPoint = unescapeMountField(mountPoint);
        if (!(fields >> entry.fileSystemType >> entry.source)) continue;
        entry.source = unescapeMountField(entry.source);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

// The mount that holds a file system with an anonymous device number: the one with that
// number, else the one whose mount point is the longest prefix of the path.
std::optional<MountEntry> mountOf(dev_t fileSystemDevice, const fs::path& anyPathOnIt) {
    const std::vector<MountEntry> mounts = mountTable();
    const std::string deviceText = std::to_string(major(fileSystemDevice)) + ":" + std::to_string(minor(fileSystemDevice));
    for (const MountEntry& m : mounts)
        if (m.deviceText == deviceText) return m;
    std::error_code error;
    const fs::path canonicalPath = fs::weakly_canonical(anyPathOnIt, error);
    if (error) return std::nullopt;
    std::optional<MountEntry> best;
    std::size_t bestLength = 0;
    for (const MountEntry& m : mounts) {
        const std::string point = m.mountPoint.string();
        const std::string path = canonicalPath.string();
        const bool contains = path == point || point == "/" ||
                              (path.starts_with(point) && path.size() > point.size() && path[point.size()] == '/');
        if (contains && point.size() >= bestLength) {
            best = m;
            bestLength = point.size();
        }
    }
    return best;
}

bool isMemoryFileSystem(const std::string& type) { return type == "tmpfs" || type == "ramfs"; }

void traceFileSystemDevice(dev_t fileSystemDevice, const fs::path& anyPathOnIt, int depth, Storage& out) {
    if (major(fileSystemDevice) != 0) {
        traceBlockDevice(fileSystemDevice, depth, out);
        return;
    }
    // Anonymous numbers belong to file systems without one block device of their own
    // (btrfs, tmpfs, overlay, network shares): the mount table may name their source.
    const auto mount = mountOf(fileSystemDevice, anyPathOnIt);
    if (mount && isMemoryFileSystem(mount->fileSystemType)) return;
    struct stat source {};
    if (!mount || !mount->source.starts_with("/") || ::stat(mount->source.c_str(), &source) != 0 ||
        !S_ISBLK(source.st_mode)) {
        out.complete = false;
        return;
    }
    traceBlockDevice(source.st_rdev, depth, out);
}

std::optional<fs::path> nearestExisting(const fs::path& folder) {
    std::error_code error;
    fs::path candidate = fs::absolute(folder, error);
    if (error) return std::nullopt;
    while (!fs::exists(candidate, error)) {
        if (!candidate.has_relative_path()) return std::nullopt;
        candidate = candidate.parent_path();
    }
    return candidate;
}

}  // namespace

FolderPlacement placeFolder(const std::filesystem::path& folder, const Drive& drive, const Volume& volume) {
    const auto existing = nearestExisting(folder);
    struct stat folderInfo {};
    if (!existing || ::stat(existing->c_str(), &folderInfo) != 0) return FolderPlacement::unknown;
    Storage storage;
    traceFileSystemDevice(folderInfo.st_dev, *existing, 0, storage);

    struct stat driveInfo {};
    if (::stat(drive.path.c_str(), &driveInfo) != 0) return FolderPlacement::unknown;

    if (S_ISBLK(driveInfo.st_mode)) {
        // A partition node as a drive: its bytes start where the partition does on its disk.
        const auto place = placeOnDisk(driveInfo.st_rdev);
        if (!place) return FolderPlacement::unknown;
        const std::uint64_t volumeFirst = place->firstByte + volume.firstByte;
        for (const Extent& e : storage.extents)
            if (!e.inFile && e.device == place->disk &&
                byteRangesOverlap(e.firstByte, e.lengthBytes, volumeFirst, volume.lengthBytes))
                return FolderPlacement::onVolume;
    } else {
        for (const Extent& e : storage.extents)
            if (e.inFile && e.device == driveInfo.st_dev && e.inode == driveInfo.st_ino &&
                byteRangesOverlap(e.firstByte, e.lengthBytes, volume.firstByte, volume.lengthBytes))
                return FolderPlacement::onVolume;
    }
    return storage.complete ? FolderPlacement::offVolume : FolderPlacement::unknown;
}

}  // namespace vantrel::platform
