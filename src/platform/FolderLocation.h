#pragma once
// Whether writing into a folder could overwrite a volume: true when the file system that
// holds the folder is stored on bytes of the volume's drive that the volume covers. The
// preview uses it to keep its temporary copy off the volume being scanned, the command line
// to refuse an output folder on the volume being read.

#include <filesystem>

#include "platform/DeviceTable.h"

namespace vantrel::platform {

enum class FolderPlacement {
    onVolume,   // the folder's storage overlaps the volume's bytes
    offVolume,  // all of the folder's storage is known, and none of it overlaps them
    unknown,    // the storage under the folder cannot be traced (or the drive is gone)
};

// A folder that does not exist yet is judged by its nearest existing parent, where it
// would be created.
//
// On Linux the folder's device (stat st_dev; for file systems with anonymous device numbers,
// the block device the mount table names as their source) is traced through /sys/dev/block:
// a partition is its whole disk plus its start and size; a device-mapper or RAID device is
// every device under it (wholly, as the mapping is not read); a loop device is its backing
// file, at the loop's offset, and the storage under that file. The volume's drive is, for an
// image, that image file (same device and inode); for a block device, its whole disk (a
// partition node counts with its start). RAM-backed file systems (tmpfs, ramfs) lie on no
// volume. On Windows the folder's drive letter is compared with the volume's.
FolderPlacement placeFolder(const std::filesystem::path& folder, const Drive& drive, const Volume& volume);

// The same with the volume's drive taken from the device table (unknown when it is gone).
FolderPlacement placeFolder(const std::filesystem::path& folder, const Volume& volume);

// True only when the folder is known to lie on the volume; an unknown placement gives false,
// so a folder whose storage cannot be traced (an overlay root, a network share) stays usable.
bool folderLiesOnVolume(const std::filesystem::path& folder, const Volume& volume);

}  // namespace vantrel::platform
