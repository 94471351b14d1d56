#pragma once
// Texts of the messages that end a scan or refuse to start one.

#include <string>
#include <string_view>

#include "carve/AviCarver.h"

namespace vantrel::window {

// "扫描完成", with a second paragraph counting the sectors that could not be read (they were
// scanned as zeros) when there were any.
std::string scanDoneMessage(const ScanTotals& totals);

// The volume cannot be opened for reading: what did not happen because of it, why, and what
// to do about it.
std::string unreadableDriveMessage(DriveLetter driveLetter, std::string_view whatDidNotHappen = "扫描没有开始");

// The volume could be opened when the scan started, but a later chunk read found no device.
std::string driveLostMessage(DriveLetter driveLetter);

}  // namespace vantrel::window
