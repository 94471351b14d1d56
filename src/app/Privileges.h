#pragma once
// Whether the process already has the rights that raw reads of disks normally need, so that
// a refusal can be explained correctly ("needs root" is no help to root).

namespace vantrel::app {

bool runningAsAdministrator();

}  // namespace vantrel::app
