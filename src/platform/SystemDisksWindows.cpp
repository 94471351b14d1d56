#include "platform/DeviceTable.h"

namespace vantrel::platform {

// Windows serves its own disks as \\.\PhysicalDriveN through the system's calls; the table
// has nothing to add for them.
int DeviceTable::addSystemDisks() { return 0; }

}  // namespace vantrel::platform
