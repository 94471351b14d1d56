#pragma once
// `vantrel drives [IMAGE...] [--json] [--no-system]`: every letter of the device table with
// what backs it (device or image, partition number, byte range), its total sectors as the
// drive selection finds them, where that size came from, its file system, and whether this
// user can read it ("needs root" when only an administrator could).

#include <string>
#include <vector>

#include "app/Console.h"
#include "disk/VolumeSizer.h"

namespace vantrel::app {

struct DrivesOptions {
    std::vector<std::string> images;
    std::vector<std::string> mapfiles;  // of each image, in order; empty or "" for none
    bool json = false;
    bool withSystemDisks = true;  // the machine's own disks first, then the images
};

// An image that cannot be attached is named on standard error and left out; the rest are
// listed all the same, and the exit status is then sourceUnreadable.
int runDrivesCommand(const DrivesOptions& options, const Console& console);

// The words for a size source: "volume report", "partition tables", "none".
const char* sizeSourceText(SizeSource source);

}  // namespace vantrel::app
