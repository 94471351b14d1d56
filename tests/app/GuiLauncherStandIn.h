#pragma once
// The tests' stand-in for the window: records how the command line asked for it.

#include <string>
#include <vector>

namespace vantrel::testing {

struct GuiRequest {
    int calls = 0;
    std::vector<std::string> images;
    std::vector<std::string> mapfiles;  // of each image; "" for none
    bool withSystemDisks = false;
};

// What the stand-in was last asked; reset() forgets it.
GuiRequest& guiRequests();
inline constexpr int kStandInGuiStatus = 42;

}  // namespace vantrel::testing
