#pragma once
// Whether standard error is a terminal, where a progress line redrawn in place makes sense.

namespace vantrel::app {

bool standardErrorIsTerminal();

}  // namespace vantrel::app
