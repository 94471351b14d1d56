#pragma once
// Whether writing into a folder could overwrite a volume: true when the file system that
// holds the folder is stored on bytes of the volume's drive that the volume covers. The
// preview uses it to keep its temporary copy off the volume being scanned, the command line
// to refuse an output folder on the volume being read.

#include <filesystem>
#include <string>

#include "platform/DeviceTable.h"
#include "platform/OpenFolder.h"

namespace vantrel::platform {

enum class FolderPlacement {
    onVolume,   // the folder's storage overlaps the volume's bytes
    offVolume,  // all of the folder's storage is known, and none of it overlaps them
    unknown,    // the storage under the folder cannot be traced (or the drive is gone)
};

// Where a folder lies, and, when that cannot be told, why not (for the user: "the storage
// under /mnt/share (nfs) cannot be traced").
struct FolderPlacementReport {
    FolderPlacement placement = FolderPlacement::unknown;
    std::string whyUnknown;
};

// A folder that does not exist yet is judged by its nearest existing parent, where it
// would be created.
//
// On Linux the folder's device (stat st_dev; for file systems with anonymous device numbers,
// the block device the mount table names as their source) is traced through /sys/dev/block:
// a partition is its whole disk plus its start and size; a device-mapper device is what its
// table maps (a linear target: that range of its device; other targets, and a table that
// cannot be read: every device under it, wholly), a RAID device every member wholly; a loop
// device is its backing
// file (or device), at the loop's offset and within its size limit, and the storage under
// that file; an overlay is its upper and work folders, where its writes land. The volume's
// bytes are traced the same way: for an image, that image file (same device and inode); for a
// block device, its whole disk (a partition node counts with its start) and, for a loop
// device, the byte range of its backing file, so that two loop devices over one image are
// known to share it. RAM-backed file systems (tmpfs, ramfs) lie on no volume. On Windows the
// folder's drive letter is compared with the volume's.
FolderPlacementReport traceFolderPlacement(const std::filesystem::path& folder, const Drive& drive,
                                           const Volume& volume);
FolderPlacement placeFolder(const std::filesystem::path& folder, const Drive& drive, const Volume& volume);

// The same for a folder held open: judged by the folder the handle holds, not by what its
// path leads to (a folder swapped for a link after the check would otherwise pass it).
FolderPlacementReport traceFolderPlacement(const OpenFolder& folder, const Drive& drive, const Volume& volume);

// The same with the volume's drive taken from the device table (unknown when it is gone).
FolderPlacementReport traceFolderPlacement(const std::filesystem::path& folder, const Volume& volume);
FolderPlacementReport traceFolderPlacement(const OpenFolder& folder, const Volume& volume);
FolderPlacement placeFolder(const std::filesystem::path& folder, const Volume& volume);

// True only when the folder is known to lie on the volume. Callers that must not write onto
// the volume treat an unknown placement apart (a warning, a question), never as "off".
bool folderLiesOnVolume(const std::filesystem::path& folder, const Volume& volume);

// True when the file at path is one that a drive of the device table reads: an image file
// itself, a device node of a drive, or the file behind a loop device that is a drive.
// Writing over it would destroy the source.
bool fileIsReadAsDrive(const std::filesystem::path& path);

}  // namespace vantrel::platform
