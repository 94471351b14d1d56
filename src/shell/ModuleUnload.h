#pragma once
// What happens to the Qt application the library started when the library goes away.
//
// Unloaded by the host (dlclose): Qt's libraries may go with it, so the application object
// must be deleted first, while Qt is still whole. Unloaded because the process ends: Qt's
// own static objects may already be gone, so the application object is left to the ending
// process. The platform file tells the two apart.

namespace vantrel::shell {

// Called by every zerava before Qt is started: arms the unload handling.
void armModuleUnload();

}  // namespace vantrel::shell
