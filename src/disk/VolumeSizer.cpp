#include "disk/VolumeSizer.h"

#include <string>

#include "disk/Geometry.h"
#include "disk/PartitionTableText.h"
#include "platform/KernelServices.h"

namespace vantrel {
namespace {
namespace k = kernel;
constexpr std::string_view kOrdinalLetters = "BCDEFGHIJKLMNOPQRSTUVWXYZ";
}  // namespace

SizeSource VolumeSizer::selectDrive(ScanState& state, DriveLetter driveLetter) {
    state.driveLetter = driveLetter;
    state.currentSector = 0;
    state.stopRequested = false;
    // A volume whose length is not a whole number of sectors (an image cut short) keeps its
    // last, partial sector: a file that ends in it is listed and saved like any other, the
    // bytes past the end reading as zeros, as a whole image scanned by its path counts them.
    state.totalSectors = (volumeBytes(driveLetter) + kSectorBytes - 1) / kSectorBytes;
    if (state.totalSectors != 0) return SizeSource::volumeReport;
    state.totalSectors = partitionSectors(driveLetter);
    return state.totalSectors != 0 ? SizeSource::partitionTables : SizeSource::none;
}

std::int64_t VolumeSizer::volumeBytes(DriveLetter driveLetter) const {
    const std::string directory = driveLetter.withColon();
    std::uint64_t freeBytesAvailable = 0, totalBytes = 0, totalFreeBytes = 0;
    k::GetDiskFreeSpaceExA(directory.c_str(), &freeBytesAvailable, &totalBytes, &totalFreeBytes);
    return static_cast<std::int64_t>(totalBytes);
}

std::int32_t VolumeSizer::deviceNumber(DriveLetter driveLetter) const {
    const std::string path = SectorReader::volumePath(driveLetter);
    // Only a query is made, so read access is asked for: a handle that could write to a
    // volume being recovered is never needed.
    const k::Handle handle = k::CreateFileA(path.c_str(), k::GENERIC_READ,
                                            k::FILE_SHARE_READ | k::FILE_SHARE_WRITE, nullptr,
                                            k::OPEN_EXISTING, k::FILE_ATTRIBUTE_NORMAL, 0);
    k::STORAGE_DEVICE_NUMBER record{};
    std::uint32_t bytesReturned = 0;
    const bool answered = k::DeviceIoControl(handle, k::IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                             &record, sizeof record, &bytesReturned, nullptr);
    if (handle != k::INVALID_HANDLE_VALUE) k::CloseHandle(handle);
    return answered ? static_cast<std::int32_t>(record.DeviceNumber) : -1;
}

std::int32_t VolumeSizer::partitionOrdinal(DriveLetter driveLetter) const {
    const std::int32_t target = deviceNumber(driveLetter);
    std::int32_t count = -1;
    for (const char letter : kOrdinalLetters) {
        if (deviceNumber(letter) != target) continue;
        ++count;
        if (DriveLetter(letter) == driveLetter && !driveLetter.empty()) return count + 1;
    }
    return -1;
}

std::int64_t VolumeSizer::partitionSectors(DriveLetter driveLetter) {
    const std::int32_t device = deviceNumber(driveLetter);
    const std::int32_t ordinal = partitionOrdinal(driveLetter);
    return partitionSectorsByLayout(ordinal, [&](std::int64_t sector) {
        return reader_.readPhysicalSector(device, sector);
    });
}

}  // namespace vantrel
