// The system's drives on Windows. The physical drives come first, at their own numbers (so
// that "\\.\PhysicalDriveN" means the same here as to the system, and images attached later
// take numbers after them); then every logical drive keeps its own letter, on the physical
// drive the system reports for it, or on a drive of its own when it reports none (network
// shares, optical drives, subst letters). Nothing here needs administrator rights: the
// devices are opened for queries only, never read.

#include "platform/DeviceTable.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

#include <optional>
#include <string>

namespace vantrel::platform {

namespace {

constexpr int kPhysicalDrivesProbed = 64;

HANDLE openForQuery(const std::string& path) {
    return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool physicalDriveExists(int number) {
    const HANDLE drive = openForQuery("\\\\.\\PhysicalDrive" + std::to_string(number));
    if (drive == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(drive);
    return true;
}

std::uint64_t physicalDriveLength(int number) {
    const HANDLE drive = openForQuery("\\\\.\\PhysicalDrive" + std::to_string(number));
    if (drive == INVALID_HANDLE_VALUE) return 0;
    GET_LENGTH_INFORMATION length{};
    DWORD returned = 0;
    const bool ok = DeviceIoControl(drive, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &returned,
                                    nullptr) != FALSE;
    CloseHandle(drive);
    return ok ? static_cast<std::uint64_t>(length.Length.QuadPart) : 0;
}

std::optional<STORAGE_DEVICE_NUMBER> deviceNumberOf(char letter) {
    const HANDLE volume = openForQuery(std::string("\\\\.\\") + letter + ":");
    if (volume == INVALID_HANDLE_VALUE) return std::nullopt;
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    const bool ok = DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                                    &returned, nullptr) != FALSE;
    CloseHandle(volume);
    if (!ok || number.DeviceType != FILE_DEVICE_DISK) return std::nullopt;
    return number;
}

const char* driveTypeText(UINT type) {
    switch (type) {
        case DRIVE_REMOVABLE: return "removable drive";
        case DRIVE_FIXED: return "fixed drive";
        case DRIVE_REMOTE: return "network drive";
        case DRIVE_CDROM: return "optical drive";
        case DRIVE_RAMDISK: return "RAM disk";
        default: return "drive";
    }
}

Volume systemVolume(char letter) {
    const std::string root = std::string(1, letter) + ":\\";
    Volume volume;
    volume.letter = letter;
    ULARGE_INTEGER total{};
    volume.sizeKnown = GetDiskFreeSpaceExA(root.c_str(), nullptr, &total, nullptr) != FALSE;
    volume.lengthBytes = volume.sizeKnown ? total.QuadPart : 0;
    char fileSystem[MAX_PATH + 1] = "";
    if (GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof fileSystem))
        volume.fileSystem = fileSystem;
    return volume;
}

}  // namespace

int DeviceTable::addSystemDisks() {
    const int firstIndex = static_cast<int>(drives_.size());
    int lastPhysical = -1;
    for (int number = 0; number < kPhysicalDrivesProbed; ++number)
        if (physicalDriveExists(number)) lastPhysical = number;
    // Numbers the system skips keep their place, empty, so that the indexes stay its own.
    for (int number = 0; number <= lastPhysical; ++number) {
        Drive drive;
        drive.path = "\\\\.\\PhysicalDrive" + std::to_string(number);
        drive.description = "PhysicalDrive" + std::to_string(number);
        drive.lengthBytes = physicalDriveLength(number);
        addDrive(std::move(drive), {});
    }

    const DWORD letters = GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if ((letters & (1u << (letter - 'A'))) == 0) continue;
        const UINT type = GetDriveTypeA((std::string(1, letter) + ":\\").c_str());
        if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) continue;
        Volume volume = systemVolume(letter);
        if (volumeFor(letter) != nullptr) continue;  // an image took the letter before
        const auto number = deviceNumberOf(letter);
        if (number && static_cast<int>(number->DeviceNumber) <= lastPhysical &&
            firstIndex + static_cast<int>(number->DeviceNumber) < static_cast<int>(drives_.size())) {
            volume.driveIndex = firstIndex + static_cast<int>(number->DeviceNumber);
            volume.partitionNumber = static_cast<int>(number->PartitionNumber);
            volumes_.push_back(std::move(volume));
        } else {
            Drive drive;
            drive.path = std::string("\\\\.\\") + letter + ":";
            drive.description = driveTypeText(type);
            drive.lengthBytes = volume.lengthBytes;
            addDrive(std::move(drive), {std::move(volume)});
        }
    }
    return static_cast<int>(drives_.size()) - firstIndex;
}

}  // namespace vantrel::platform
