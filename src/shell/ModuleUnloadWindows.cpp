#include "shell/ModuleUnload.h"

namespace vantrel::shell {

// Deleting Qt's application object from DllMain would run under the loader lock; on
// Windows the application object the library started stays until the process ends, and
// Qt's libraries stay loaded with it.
void armModuleUnload() {}

}  // namespace vantrel::shell
