/*
 * Prepares the image, the folders and the options in SetUp, but leaves making the handlers to
 * openWindow, so a test can change options in between. scanToEnd needs openWindow to have run, and
 * treeNames pairs the face's row count with the handlers' own list.
 */
#include "HandlersFixture.h"

#include "platform/DeviceTable.h"

namespace vantrel::window::testing {

void HandlersTest::SetUp() {
    ThreeAviImageTest::SetUp();
    temporary = dir.file("tmp");
    std::filesystem::create_directory(temporary);
    std::filesystem::create_directories(output);
    temporaryOverride = std::make_unique<TemporaryFolderOverride>(temporary);
    ASSERT_EQ(platform::DeviceTable::instance().attachImage(image.string()), std::nullopt);
    // Pump at every sector test, so a scripted action runs at a known point; waits recorded,
    // not slept.
    options.pumpInterval = std::chrono::microseconds(0);
    options.pumpCallsPerClockCheck = 1;
    options.sleep = [this](std::chrono::milliseconds duration) { sleeps.push_back(duration); };
}

void HandlersTest::TearDown() {
    // Undone in reverse order: the handlers go while the temporary folder is still redirected.
    handlers.reset();
    temporaryOverride.reset();
    ThreeAviImageTest::TearDown();
}

void HandlersTest::openWindow() {
    handlers = std::make_unique<WindowHandlers>(session, face, options);
    face.handlers = handlers.get();
    handlers->windowCreated();
}

void HandlersTest::scanToEnd() {
    handlers->toggleScan();
    // The whole scan runs inside toggleScan. A failed ASSERT here leaves only this helper, not the
    // calling test.
    ASSERT_FALSE(handlers->isScanning());
}

std::vector<std::string> HandlersTest::treeNames() const {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < face.treeRows; ++i) names.push_back(handlers->foundFiles().entryName(i));
    return names;
}

}  // namespace vantrel::window::testing
