#pragma once
// The volumes of one drive: its partitions in number order, each with the file system found
// at its start; or, when the drive has no partition table (or a table with no partition left
// inside the drive), the whole drive as one volume with partition number 0.

#include <vector>

#include "platform/DeviceTable.h"
#include "platform/DriveFile.h"

namespace vantrel::platform {

// The volumes come back without letter and drive index; the device table gives those.
std::vector<Volume> findVolumes(const DriveFile& drive);

// The whole drive as one volume, partition tables ignored.
Volume wholeDriveVolume(const DriveFile& drive);

}  // namespace vantrel::platform
