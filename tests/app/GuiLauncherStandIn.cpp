#include "GuiLauncherStandIn.h"

#include "app/GuiLauncher.h"

namespace vantrel::testing {

GuiRequest& guiRequests() {
    static GuiRequest request;
    return request;
}

}  // namespace vantrel::testing

namespace vantrel::app {

int runGui(const std::vector<std::string>& images, const std::vector<std::string>& mapfiles, bool withSystemDisks) {
    testing::GuiRequest& request = testing::guiRequests();
    ++request.calls;
    request.images = images;
    request.mapfiles = mapfiles;
    request.withSystemDisks = withSystemDisks;
    return testing::kStandInGuiStatus;
}

}  // namespace vantrel::app
