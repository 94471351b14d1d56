#pragma once
// A second look at bytes of a volume that a reader has just read, copied from the system's
// cache and never read from the device again. A helper thread that looks at every byte the
// scan reads (the cluster index) takes its own copy this way instead of reading the scan's
// buffer: sharing that buffer between two processors made the scan's own reads into it twice
// as slow, since every line the helper had read had to be taken back from its cache.

#include <cstdint>
#include <span>

#include "platform/DriveLetter.h"

namespace vantrel {

class CachedVolumeBytes {
public:
    // Opens the volume for itself; copies fail when it does not open.
    explicit CachedVolumeBytes(DriveLetter driveLetter);
    ~CachedVolumeBytes();
    CachedVolumeBytes(const CachedVolumeBytes&) = delete;
    CachedVolumeBytes& operator=(const CachedVolumeBytes&) = delete;

    // The bytes from firstSector on into `into`, all of them from the cache; false when they
    // are not all there (the caller then looks at the reader's own buffer). Any thread.
    bool copy(std::int64_t firstSector, std::span<std::uint8_t> into) const;
    // Whether copies can succeed at all: an image file read as it is, on Linux.
    bool offered() const;

private:
    std::intptr_t handle_ = -1;
};

}  // namespace vantrel
