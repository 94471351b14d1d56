#include "disk/CachedVolumeBytes.h"

#include "disk/SectorReader.h"
#include "platform/KernelServices.h"
#include "platform/SectorSize.h"

namespace vantrel {

namespace k = kernel;

CachedVolumeBytes::CachedVolumeBytes(DriveLetter driveLetter) {
    const k::Handle handle = k::CreateFileA(SectorReader::volumePath(driveLetter).c_str(), k::GENERIC_READ,
                                            k::FILE_SHARE_READ | k::FILE_SHARE_WRITE, nullptr, k::OPEN_EXISTING, 0, 0);
    if (handle != k::INVALID_HANDLE_VALUE) handle_ = handle;
}

CachedVolumeBytes::~CachedVolumeBytes() {
    if (handle_ != -1) k::CloseHandle(handle_);
}

bool CachedVolumeBytes::copy(std::int64_t firstSector, std::span<std::uint8_t> into) const {
    if (handle_ == -1 || firstSector < 0) return false;
    return k::copyCachedBytes(handle_, static_cast<std::uint64_t>(firstSector) * kSectorBytes, into);
}

bool CachedVolumeBytes::offered() const { return handle_ != -1 && k::cachedBytesOffered(handle_); }

}  // namespace vantrel
