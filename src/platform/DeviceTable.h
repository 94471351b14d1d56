#pragma once
// The drives and volumes that the kernel-services layer knows: on platforms without the
// Windows device namespace it serves all of them; on Windows it serves the attached images
// and leaves the system's own drives to the system.
//
// Drives, in index order (the N of "\\.\PhysicalDriveN"): the machine's whole disks when
// addSystemDisks() was called (Linux: from /sys/block, name order, bound loop devices
// included; ram, zram and unbound loop devices left out. Windows: the physical drives the
// system numbers, then its logical drives), then every attached image, each as one drive.
// Volumes: letters from C upwards, given to the partitions of each drive in drive order and
// partition order; a drive without a partition table is one volume itself. Letters past Z
// are not given. On Windows the system's volumes keep their own letters, and images take
// the free ones. Process-wide, like the device namespace it stands in for, and used from one
// thread; a handle opened on it copies what it needs, so clearing the table spares it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DriveFile.h"
#include "platform/ImageSource.h"

namespace vantrel::platform {

struct ByteRange {
    std::uint64_t firstByte = 0;
    std::uint64_t lengthBytes = 0;
};

// True when [firstA, firstA + lengthA) and [firstB, firstB + lengthB) share a byte; empty
// ranges share none. Ranges that reach past 2^64 - 1 do not wrap around.
bool byteRangesOverlap(std::uint64_t firstA, std::uint64_t lengthA, std::uint64_t firstB, std::uint64_t lengthB);

struct Drive {
    int index = 0;
    std::string path;          // the block device node or the image file
    std::string description;   // what the user recognises it by: "sda", "card.img"
    bool isImage = false;
    std::uint64_t lengthBytes = 0;
    std::vector<ByteRange> unreadable;  // injected faults and never-read holes: reads touching these fail
    // "E01" when the media are read out of an evidence file (EvidenceFile.h); empty when the
    // path's bytes are the media themselves. The case and evidence numbers that file names.
    std::string containerFormat;
    std::string caseNumber;
    std::string evidenceNumber;
    std::shared_ptr<ImageSource> media;  // what reads those media; null: the path is read
    std::string mapfilePath;            // the rescue map read with the image; empty without one
    std::uint64_t neverReadBytes = 0;   // of the image, by that map
    // What the path held when the drive was added; a path that holds something else by the
    // time of a read (removed and made again, another file renamed onto it) cannot be opened.
    FileIdentity identity;
};

struct Volume {
    char letter = 0;             // upper case
    int driveIndex = 0;
    int partitionNumber = 0;     // 0 when the volume is the whole drive; else 1-4 primary, 5+ logical, or the GPT slot + 1
    std::uint64_t firstByte = 0; // on its drive
    std::uint64_t lengthBytes = 0;
    bool sizeKnown = true;       // false: GetDiskFreeSpaceExA fails and the partition tables must tell
    std::string fileSystem;      // "FAT32", "NTFS", "exFAT", "ext4" ...; empty when not recognised
};

class DeviceTable {
public:
    static DeviceTable& instance();

    // Forgets every drive, volume and injected fault; open handles keep working.
    void clear();

    // Adds the machine's whole disks. Returns how many were added. Call it before attaching
    // images: on Windows the drive numbers must stay the system's. Tests call it only on
    // Windows, where listing the drives queries the system and reads nothing.
    int addSystemDisks();

    // Adds an image file (or a block device path) as the next drive and gives letters to its
    // volumes. An E01 evidence file (EvidenceFile.h) is opened with its whole segment set, and
    // its media are the drive; the sectors its acquisition could not read cannot be read. Returns an error text naming the path when it does not exist, is a folder,
    // is neither a file nor a block device, is empty, or cannot be opened or read; the table
    // is then unchanged. A drive whose table leaves no partition inside it is one volume.
    // With a mapfile (a rescue copy's map of the image, RescueMap.h), every byte the map does
    // not mark finished cannot be read, as a sector the device failed; a map that cannot be
    // read, does not parse or does not cover the image exactly is an error naming the line,
    // and the image is not attached.
    [[nodiscard]] std::optional<std::string> attachImage(const std::string& path, const std::string& mapfilePath = {});

    // The same, but the whole image is one volume whatever it holds: for scanning an image
    // or a block device from its first byte to its last.
    [[nodiscard]] std::optional<std::string> attachWholeImage(const std::string& path,
                                                              const std::string& mapfilePath = {});

    // Fault injection: reads that touch [firstByte, firstByte + lengthBytes) of the drive fail.
    // Handles opened before the call keep the faults they were opened with. Unknown index:
    // nothing happens.
    void markUnreadable(int driveIndex, std::uint64_t firstByte, std::uint64_t lengthBytes);

    // Makes the volume's size unknown to GetDiskFreeSpaceExA (as for a volume whose file
    // system cannot report it), so that the partition-table fallback runs.
    void forgetVolumeSize(char letter);

    const std::vector<Drive>& drives() const { return drives_; }
    const std::vector<Volume>& volumes() const { return volumes_; }
    const Drive* driveAt(int index) const;
    const Volume* volumeFor(char letter) const;  // either case; nullptr when no such letter
    // The volumes that found no letter left (past Z:), so are not served: "card.img partition 6",
    // "sdb" (a drive that is one volume). Cleared with the table.
    const std::vector<std::string>& volumesWithoutLetter() const { return volumesWithoutLetter_; }

private:
    DeviceTable() = default;
    // Appends the drive with the next index; its volumes get the next free letters from C on
    // (a volume that comes with a letter no other volume has keeps it), and the ones that find
    // no letter left are not served.
    void addDrive(Drive drive, std::vector<Volume> volumes);
    char nextFreeLetter() const;  // 0 when C to Z are all taken
    std::optional<std::string> attach(const std::string& path, bool wholeDrive, const std::string& mapfilePath);
    // When the file is a container of media (an evidence file), opens it, makes the drive
    // read through it and file stand for its media; an error when it cannot be read.
    static std::optional<std::string> openContainer(const std::string& path, DriveFile& file, Drive& drive);

    std::vector<Drive> drives_;
    std::vector<Volume> volumes_;
    std::vector<std::string> volumesWithoutLetter_;
};

}  // namespace vantrel::platform
