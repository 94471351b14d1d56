#pragma once
// The handlers over the fake face and a session of their own, on the three-AVI image
// attached as drive C:, with a temporary-files folder of the test's own for the preview copy.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFixtures.h"
#include "FakeFace.h"
#include "session/RecoverySession.h"
#include "window/WindowHandlers.h"

namespace vantrel::window::testing {

// Points the platform's temporary-files folder at folder while it lives (one file per
// platform: TMPDIR, or TMP and TEMP).
class TemporaryFolderOverride {
public:
    explicit TemporaryFolderOverride(const std::filesystem::path& folder);
    ~TemporaryFolderOverride();
    TemporaryFolderOverride(const TemporaryFolderOverride&) = delete;
    TemporaryFolderOverride& operator=(const TemporaryFolderOverride&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class HandlersTest : public vantrel::testing::ThreeAviImageTest {
public:
    // For the cases of parameterised tests.
    void scanForTest() { scanToEnd(); }
    const std::filesystem::path& outputFolder() const { return output; }

protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the handlers (after a test has set options) and runs the window's creation.
    void openWindow();
    // A scan to its end, its message box closed.
    void scanToEnd();
    std::vector<std::string> treeNames() const;

    FakeFace face;
    HandlerOptions options;
    std::vector<std::chrono::milliseconds> sleeps;
    std::filesystem::path temporary;
    std::unique_ptr<TemporaryFolderOverride> temporaryOverride;
    RecoverySession session{[](const std::filesystem::path&, DriveLetter) {
        return platform::FolderPlacementReport{platform::FolderPlacement::offVolume, {}};
    }};
    std::unique_ptr<WindowHandlers> handlers;
};

}  // namespace vantrel::window::testing
