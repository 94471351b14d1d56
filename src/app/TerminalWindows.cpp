#include "app/Terminal.h"

#include <io.h>

#include <cstdio>

namespace vantrel::app {

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace vantrel::app
