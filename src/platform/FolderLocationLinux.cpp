// Tracing the storage under a folder through the kernel's view of block devices.

#include "platform/FolderLocation.h"

#include <fcntl.h>
#include <linux/dm-ioctl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DeviceMapperTable.h"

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
    std::string whyIncomplete;  // the first part that could not, for the user

    void cannotTrace(const std::string& why) {
        if (complete) whyIncomplete = why;
        complete = false;
    }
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

std::string deviceText(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

void traceBlockRange(dev_t device, std::uint64_t firstByte, std::uint64_t lengthBytes, bool wholeDevice, int depth,
                     bool traceFileSystemUnderFile, Storage& out);

// The table of a device-mapper device, from the kernel's control device; nothing when it
// cannot be had (no rights, no device-mapper, a table larger than the buffer).
std::optional<std::vector<DeviceMapperTarget>> readDeviceMapperTable(dev_t device) {
    const int control = ::open("/dev/mapper/control", O_RDWR | O_CLOEXEC);
    if (control < 0) return std::nullopt;
    std::vector<std::uint64_t> storage(64 * 1024 / sizeof(std::uint64_t), 0);  // 8-byte aligned
    auto* request = reinterpret_cast<dm_ioctl*>(storage.data());
    request->version[0] = DM_VERSION_MAJOR;
    request->data_size = static_cast<__u32>(storage.size() * sizeof(std::uint64_t));
    request->data_start = sizeof(dm_ioctl);
    request->flags = DM_STATUS_TABLE_FLAG;
    // The kernel's "huge" device encoding.
    const std::uint64_t majorNumber = major(device);
    const std::uint64_t minorNumber = minor(device);
    request->dev = (minorNumber & 0xff) | (majorNumber << 8) | ((minorNumber & ~0xffULL) << 12);
    const int result = ::ioctl(control, DM_TABLE_STATUS, request);
    ::close(control);
    if (result != 0 || (request->flags & DM_BUFFER_FULL_FLAG) != 0) return std::nullopt;

    const char* base = reinterpret_cast<const char*>(storage.data());
    const std::size_t size = std::min<std::size_t>(request->data_size, storage.size() * sizeof(std::uint64_t));
    std::vector<DeviceMapperTarget> table;
    std::size_t at = request->data_start;
    for (std::uint32_t i = 0; i < request->target_count; ++i) {
        if (at + sizeof(dm_target_spec) > size) return std::nullopt;
        dm_target_spec spec {};
        std::memcpy(&spec, base + at, sizeof spec);
        const char* parameters = base + at + sizeof spec;
        const std::size_t room = size - (at + sizeof spec);
        DeviceMapperTarget target;
        target.firstSector = spec.sector_start;
        target.sectorCount = spec.length;
        target.type.assign(spec.target_type, strnlen(spec.target_type, sizeof spec.target_type));
        target.parameters.assign(parameters, strnlen(parameters, room));
        table.push_back(std::move(target));
        // When the kernel reports a table, next counts from the first target, not this one.
        at = request->data_start + spec.next;
    }
    return table;
}

// A loop device is the byte range [offset, offset + size) of its backing file or device; the
// range [firstByte, firstByte + lengthBytes) of the loop maps to the same range shifted by
// the offset.
void traceLoopBacking(const fs::path& loopDirectory, std::uint64_t firstByte, std::uint64_t lengthBytes, int depth,
                      bool traceFileSystemUnderFile, Storage& out) {
    const auto backing = firstLine(loopDirectory / "backing_file");
    if (!backing) return;
    struct stat file {};
    const auto offset = number(loopDirectory / "offset");
    if (!offset || ::stat(backing->c_str(), &file) != 0) {
        out.cannotTrace("the file behind a loop device (" + *backing + ") cannot be found");
        return;
    }
    if (S_ISBLK(file.st_mode)) {
        traceBlockRange(file.st_rdev, *offset + firstByte, lengthBytes, false, depth + 1, traceFileSystemUnderFile,
                        out);
        return;
    }
    out.extents.push_back({true, file.st_dev, file.st_ino, *offset + firstByte, lengthBytes});
    if (traceFileSystemUnderFile) traceFileSystemDevice(file.st_dev, *backing, depth + 1, out);
}

// Adds the storage of a byte range of a block device (a partition counts from its own start):
// the range on its whole disk, and what lies under that disk. wholeDevice: the range is the
// whole device, whatever its size. traceFileSystemUnderFile: also the file system that holds
// a loop's backing file, as a folder's storage needs (writes there may land anywhere on it);
// a volume's bytes are only that file's bytes.
void traceBlockRange(dev_t device, std::uint64_t firstByte, std::uint64_t lengthBytes, bool wholeDevice, int depth,
                     bool traceFileSystemUnderFile, Storage& out) {
    if (depth > kMaxDepth) {
        out.cannotTrace("the devices under " + deviceText(device) + " are stacked too deep");
        return;
    }
    const auto place = placeOnDisk(device);
    if (!place) {
        out.cannotTrace("block device " + deviceText(device) + " is not known to the kernel's device list");
        return;
    }
    if (wholeDevice) {
        firstByte = 0;
        lengthBytes = place->lengthBytes;
    }
    const std::uint64_t diskFirst = place->firstByte + firstByte;
    out.extents.push_back({false, place->disk, 0, diskFirst, lengthBytes});

    traceLoopBacking(place->diskDirectory / "loop", diskFirst, lengthBytes, depth, traceFileSystemUnderFile, out);

    // A device-mapper device with a table the kernel tells: each target's own range of its
    // device (linear), or its devices whole (any other target).
    std::error_code error;
    if (fs::exists(place->diskDirectory / "dm", error)) {
        if (const auto table = readDeviceMapperTable(place->disk)) {
            const MappedRanges mapped = mapThroughTable(*table, diskFirst, lengthBytes);
            if (mapped.complete) {
                for (const MemberRange& member : mapped.members)
                    traceBlockRange(makedev(member.major, member.minor), member.firstByte, member.lengthBytes,
                                    member.whole, depth + 1, traceFileSystemUnderFile, out);
                return;
            }
        }
    }

    // RAID members, and device-mapper devices whose table cannot be read: every member counts
    // whole.
    for (const auto& slave : fs::directory_iterator(place->diskDirectory / "slaves", error)) {
        if (const auto slaveDevice = deviceNumber(slave.path() / "dev"))
            traceBlockRange(*slaveDevice, 0, 0, true, depth + 1, traceFileSystemUnderFile, out);
        else
            out.cannotTrace("a device under " + deviceText(device) + " cannot be identified");
    }
}

void traceBlockDevice(dev_t device, int depth, Storage& out) { traceBlockRange(device, 0, 0, true, depth, true, out); }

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
    std::string superOptions;  // "rw,lowerdir=...,upperdir=...,workdir=..."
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
        fields >> entry.superOptions;
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

// The mount that holds a file system with an anonymous device number: the one with that
// number, else the one whose mount point is the longest prefix of the path.
std::optional<MountEntry> mountOf(dev_t fileSystemDevice, const fs::path& anyPathOnIt) {
    const std::vector<MountEntry> mounts = mountTable();
    const std::string wanted = deviceText(fileSystemDevice);
    for (const MountEntry& m : mounts)
        if (m.deviceText == wanted) return m;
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

// The value of key=value in a comma-separated option list, where a comma inside a value is
// escaped with a backslash (as overlayfs writes its folders).
std::optional<std::string> mountOption(const std::string& options, const std::string& key) {
    std::string item;
    const auto matches = [&]() -> std::optional<std::string> {
        if (item.starts_with(key + "=")) return unescapeMountField(item.substr(key.size() + 1));
        return std::nullopt;
    };
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i] == '\\' && i + 1 < options.size() && options[i + 1] == ',') {
            item.push_back(',');
            ++i;
        } else if (options[i] == ',') {
            if (auto value = matches()) return value;
            item.clear();
        } else {
            item.push_back(options[i]);
        }
    }
    return matches();
}

void traceFolderStorage(const fs::path& folder, int depth, Storage& out) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        out.cannotTrace(folder.string() + " cannot be examined");
        return;
    }
    traceFileSystemDevice(info.st_dev, folder, depth, out);
}

void traceFileSystemDevice(dev_t fileSystemDevice, const fs::path& anyPathOnIt, int depth, Storage& out) {
    if (depth > kMaxDepth) {
        out.cannotTrace("the storage under " + anyPathOnIt.string() + " is stacked too deep");
        return;
    }
    if (major(fileSystemDevice) != 0) {
        traceBlockDevice(fileSystemDevice, depth, out);
        return;
    }
    // Anonymous numbers belong to file systems without one block device of their own
    // (btrfs, tmpfs, overlay, network shares): the mount table may name their source.
    const auto mount = mountOf(fileSystemDevice, anyPathOnIt);
    if (!mount) {
        out.cannotTrace("the mount that holds " + anyPathOnIt.string() + " cannot be found");
        return;
    }
    if (isMemoryFileSystem(mount->fileSystemType)) return;
    if (mount->fileSystemType == "overlay") {
        // An overlay writes into its upper folder (and its work folder beside it); without
        // one it takes no writes at all.
        const auto upper = mountOption(mount->superOptions, "upperdir");
        if (!upper) {
            out.cannotTrace("the overlay at " + mount->mountPoint.string() + " has no upper folder");
            return;
        }
        traceFolderStorage(*upper, depth + 1, out);
        if (const auto work = mountOption(mount->superOptions, "workdir")) traceFolderStorage(*work, depth + 1, out);
        return;
    }
    struct stat source {};
    if (!mount->source.starts_with("/") || ::stat(mount->source.c_str(), &source) != 0 || !S_ISBLK(source.st_mode)) {
        out.cannotTrace("the storage of " + mount->mountPoint.string() + " (" + mount->fileSystemType + " from " +
                        mount->source + ") cannot be traced to a device");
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


bool extentsOverlap(const Extent& a, const Extent& b) {
    if (a.inFile != b.inFile || a.device != b.device || (a.inFile && a.inode != b.inode)) return false;
    return byteRangesOverlap(a.firstByte, a.lengthBytes, b.firstByte, b.lengthBytes);
}

// Every file a drive's bytes come from: the image itself, or the files behind the loop
// devices under a block-device drive.
std::vector<std::pair<dev_t, ino_t>> filesBehind(const std::string& drivePath) {
    std::vector<std::pair<dev_t, ino_t>> files;
    struct stat info {};
    if (::stat(drivePath.c_str(), &info) != 0) return files;
    if (!S_ISBLK(info.st_mode)) {
        files.emplace_back(info.st_dev, info.st_ino);
        return files;
    }
    Storage storage;
    traceBlockRange(info.st_rdev, 0, 0, true, 0, false, storage);
    for (const Extent& e : storage.extents)
        if (e.inFile) files.emplace_back(e.device, e.inode);
    return files;
}

// Where storage (a folder's, traced) lies against the volume of the drive.
FolderPlacementReport placeStorage(const Storage& storage, const Drive& drive, const Volume& volume) {
    // A drive whose file or node is gone has no bytes left to overwrite, and one that takes
    // its path later is not read (the drive keeps the identity it was attached with).
    struct stat driveInfo {};
    if (::stat(drive.path.c_str(), &driveInfo) != 0) return {FolderPlacement::offVolume, {}};

    Storage volumeStorage;
    if (S_ISBLK(driveInfo.st_mode)) {
        // A partition node as a drive: its bytes start where the partition does on its disk;
        // a loop device's bytes are also those of its backing file.
        traceBlockRange(driveInfo.st_rdev, volume.firstByte, volume.lengthBytes, false, 0, false, volumeStorage);
        if (volumeStorage.extents.empty())
            return {FolderPlacement::unknown, "the device " + drive.path + " cannot be traced"};
    } else {
        volumeStorage.extents.push_back(
            {true, driveInfo.st_dev, driveInfo.st_ino, volume.firstByte, volume.lengthBytes});
    }
    for (const Extent& folderExtent : storage.extents)
        for (const Extent& volumeExtent : volumeStorage.extents)
            if (extentsOverlap(folderExtent, volumeExtent)) return {FolderPlacement::onVolume, {}};
    if (!storage.complete) return {FolderPlacement::unknown, storage.whyIncomplete};
    return {FolderPlacement::offVolume, {}};
}

}  // namespace

FolderPlacementReport traceFolderPlacement(const std::filesystem::path& folder, const Drive& drive,
                                           const Volume& volume) {
    const auto existing = nearestExisting(folder);
    if (!existing) return {FolderPlacement::unknown, "no part of " + folder.string() + " exists to examine"};
    Storage storage;
    traceFolderStorage(*existing, 0, storage);
    return placeStorage(storage, drive, volume);
}

// The folder's own device, from its descriptor: whatever its path leads to by now. The path
// the kernel gives the descriptor serves only to find the mount of a file system without a
// device of its own.
FolderPlacementReport traceFolderPlacement(const OpenFolder& folder, const Drive& drive, const Volume& volume) {
    struct stat info {};
    if (!folder.opened() || ::fstat(static_cast<int>(folder.handle()), &info) != 0)
        return {FolderPlacement::unknown, folder.path().string() + " cannot be examined"};
    Storage storage;
    const fs::path whereNow = folder.whereNow();
    traceFileSystemDevice(info.st_dev, whereNow.empty() ? folder.path() : whereNow, 0, storage);
    return placeStorage(storage, drive, volume);
}

bool fileIsReadAsDrive(const std::filesystem::path& path) {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return false;
    for (const Drive& drive : DeviceTable::instance().drives()) {
        struct stat info {};
        if (::stat(drive.path.c_str(), &info) != 0) continue;
        if (S_ISBLK(target.st_mode) && S_ISBLK(info.st_mode) && target.st_rdev == info.st_rdev) return true;
        for (const auto& [device, inode] : filesBehind(drive.path))
            if (target.st_dev == device && target.st_ino == inode) return true;
    }
    return false;
}

}  // namespace vantrel::platform
