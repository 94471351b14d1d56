#pragma once
// Which of the kernel's block devices count as the machine's whole disks, and in what order
// they become drives. Pure: decides from names only.

#include <string_view>

namespace vantrel::platform {

// False for RAM disks ("ram*", "zram*") and for loop devices ("loop*") that have no file
// bound (loopIsBound false); true for every other name.
bool listsAsSystemDisk(std::string_view name, bool loopIsBound);

// Name order with runs of digits compared as numbers ("loop2" before "loop10", "nvme0n1"
// before "nvme1n1"); other characters compare one by one ("sdaa" before "sdb").
bool diskNameLess(std::string_view a, std::string_view b);

}  // namespace vantrel::platform
