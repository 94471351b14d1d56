#include "app/Terminal.h"

#include <unistd.h>

namespace vantrel::app {

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace vantrel::app
