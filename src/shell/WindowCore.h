#pragma once
// The Qt face works over the window's toolkit-free core (src/window): its handlers, texts
// and messages are this folder's words too.

namespace vantrel::window {}

namespace vantrel::shell {
using namespace ::vantrel::window;
}  // namespace vantrel::shell
