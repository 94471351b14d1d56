#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/DeviceTable.h"
#include "platform/DriveFile.h"
#include "platform/DriveLayout.h"
#include "platform/SystemDiskNames.h"

namespace vantrel::platform {

namespace {

namespace fs = std::filesystem;

const fs::path kSysBlock = "/sys/block";

// The kernel gives every block device's size in 512-byte units, whatever its sector size.
std::uint64_t sysfsLengthBytes(const std::string& name) {
    std::ifstream in(kSysBlock / name / "size");
    std::uint64_t sectors = 0;
    if (!(in >> sectors)) return 0;
    return sectors * 512;
}

bool loopIsBound(const std::string& name) {
    std::error_code ignored;
    return fs::exists(kSysBlock / name / "loop" / "backing_file", ignored);
}

}  // namespace

int DeviceTable::addSystemDisks() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kSysBlock, error)) {
        std::string name = entry.path().filename().string();
        if (listsAsSystemDisk(name, loopIsBound(name))) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return diskNameLess(a, b); });

    int added = 0;
    for (const std::string& name : names) {
        // An empty card reader or an unused network block device holds nothing to recover.
        const std::uint64_t sysfsLength = sysfsLengthBytes(name);
        if (sysfsLength == 0) continue;

        Drive drive;
        drive.path = "/dev/" + name;
        drive.description = name;
        drive.isImage = false;
        std::vector<Volume> volumes;
        auto opened = openDriveFile(drive.path);
        if (const auto* file = std::get_if<DriveFile>(&opened)) {
            drive.lengthBytes = file->lengthBytes;
            drive.identity = file->identity;
            volumes = findVolumes(*file);
        } else {
            // Without the right to read the device its partitions stay unknown, but its
            // letter must still be there, so that the letters after it do not move.
            drive.lengthBytes = sysfsLength;
            Volume whole;
            whole.lengthBytes = sysfsLength;
            volumes.push_back(whole);
        }
        addDrive(std::move(drive), std::move(volumes));
        ++added;
    }
    return added;
}

}  // namespace vantrel::platform
