#include "app/Privileges.h"

#include <unistd.h>

namespace vantrel::app {

bool runningAsAdministrator() { return ::geteuid() == 0; }

}  // namespace vantrel::app
