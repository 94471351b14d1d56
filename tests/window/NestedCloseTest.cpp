// A close request (the close box, Esc) that arrives while a handler pumps events: whatever
// the handler, it winds down without showing anything more, the player lets go of the
// preview area first, and the window closes once, when the outermost handler has unwound.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "HandlersFixture.h"

namespace vantrel::window::testing {
namespace {

struct NestedCase {
    const char* name;
    // Brings the window to the point of the handler, then runs it.
    std::function<void(HandlersTest&, WindowHandlers&, FakeFace&)> run;
};

class NestedCloseTest : public HandlersTest, public ::testing::WithParamInterface<NestedCase> {
public:
    void closeAtNextPump() {
        face.atPumps.push_back([this] {
            ASSERT_TRUE(handlers->isBusy());
            handlers->requestClose();
            // Not yet: a handler is still on the stack.
            EXPECT_FALSE(face.closed);
        });
    }
};

TEST_P(NestedCloseTest, IsHonouredWhenTheHandlerUnwinds) {
    openWindow();
    GetParam().run(*this, *handlers, face);
    EXPECT_TRUE(face.closed);
    EXPECT_FALSE(face.busyWhenClosed);
    EXPECT_EQ(std::count(face.calls.begin(), face.calls.end(), "closeWindow"), 1);
    // Nothing is shown after the close request.
    EXPECT_TRUE(face.messages.empty()) << face.messages.front().text;
    EXPECT_TRUE(face.fakePlayer.isShutDown);
    EXPECT_FALSE(handlers->isScanning());
}

// The close request comes inside the handler's own pump, or inside one nested in it.
const NestedCase kNestedCases[] = {
    {"scan",
     [](HandlersTest& test, WindowHandlers& handlers, FakeFace&) {
         static_cast<NestedCloseTest&>(test).closeAtNextPump();
         handlers.toggleScan();
     }},
    {"save",
     [](HandlersTest& test, WindowHandlers& handlers, FakeFace& face) {
         test.scanForTest();
         face.messages.clear();
         face.folderAnswer = test.outputFolder();
         static_cast<NestedCloseTest&>(test).closeAtNextPump();
         handlers.saveChecked();
         EXPECT_TRUE(vantrel::testing::filesIn(test.outputFolder()).empty());
     }},
    {"preview",
     [](HandlersTest& test, WindowHandlers& handlers, FakeFace& face) {
         test.scanForTest();
         face.messages.clear();
         static_cast<NestedCloseTest&>(test).closeAtNextPump();
         handlers.chooseEntry(1);
         // The copy was never handed to the player.
         EXPECT_EQ(std::count(face.fakePlayer.calls.begin(), face.fakePlayer.calls.end(), "open"), 0);
     }},
    {"sample",
     [](HandlersTest& test, WindowHandlers& handlers, FakeFace& face) {
         test.scanForTest();
         face.messages.clear();
         face.sampleAnswer = test.outputFolder() / "sample.bin";
         static_cast<NestedCloseTest&>(test).closeAtNextPump();
         handlers.exportSample();
         EXPECT_TRUE(face.sampleRequests.empty());
     }},
    {"previewInsideScan",
     [](HandlersTest& test, WindowHandlers& handlers, FakeFace& face) {
         // A row chosen while the scan runs; the close comes inside that preview's pump,
         // two handlers deep.
         // At the first pump with an entry listed.
         std::function<void()> chooseOnceListed;
         chooseOnceListed = [&] {
             if (handlers.foundFiles().entryCount() == 0) {
                 face.atPumps.push_back(chooseOnceListed);
                 return;
             }
             static_cast<NestedCloseTest&>(test).closeAtNextPump();
             handlers.chooseEntry(0);
         };
         face.atPumps.push_back(chooseOnceListed);
         handlers.toggleScan();
     }},
};

INSTANTIATE_TEST_SUITE_P(Handlers, NestedCloseTest, ::testing::ValuesIn(kNestedCases),
                         [](const ::testing::TestParamInfo<NestedCase>& info) { return std::string(info.param.name); });

TEST_F(HandlersTest, ACloseWithNothingRunningClosesAtOnce) {
    openWindow();
    handlers->requestClose();
    EXPECT_TRUE(face.closed);
    EXPECT_TRUE(face.fakePlayer.isShutDown);
    // Esc again, or the close box, while it closes: still one close.
    handlers->requestClose();
    EXPECT_EQ(std::count(face.calls.begin(), face.calls.end(), "closeWindow"), 1);
}

// The close box pressed while a modal dialog of a handler is up (its own loop runs the
// events): the dialog's answer is not acted on, and the window closes after.
TEST_F(HandlersTest, AFolderChosenAfterTheCloseRequestIsNotWrittenTo) {
    openWindow();
    scanToEnd();
    face.messages.clear();
    face.folderAnswer = output;
    face.insideDialog = [this] { handlers->requestClose(); };
    handlers->saveChecked();
    EXPECT_TRUE(vantrel::testing::filesIn(output).empty());
    EXPECT_TRUE(face.messages.empty());
    EXPECT_TRUE(face.closed);
    EXPECT_FALSE(face.busyWhenClosed);
}

// A host that deletes the window from inside an event while a handler runs: the handler
// winds down without touching the face or the list again, and a scan stops.
struct DestroyedCase {
    const char* name;
    bool scanFirst;
    std::function<void(WindowHandlers&)> run;
};

class DestroyedUnderAHandlerTest : public HandlersTest, public ::testing::WithParamInterface<DestroyedCase> {};

TEST_P(DestroyedUnderAHandlerTest, WindsDownWithoutTouchingAnything) {
    openWindow();
    if (GetParam().scanFirst) scanToEnd();
    face.folderAnswer = output;
    face.sampleAnswer = output / "sample.bin";
    face.atPumps.clear();
    face.atPumps.push_back([this] {
        handlers.reset();
        face.handlers = nullptr;
        face.calls.push_back("destroyed");
    });
    WindowHandlers& running = *handlers;
    GetParam().run(running);
    ASSERT_FALSE(handlers);
    // Nothing was shown or asked after the window went.
    const auto destroyed = std::find(face.calls.begin(), face.calls.end(), "destroyed");
    ASSERT_NE(destroyed, face.calls.end());
    EXPECT_EQ(destroyed + 1, face.calls.end()) << *(destroyed + 1);
    EXPECT_FALSE(session.isScanning());
}

const DestroyedCase kDestroyedCases[] = {
    {"scan", false, [](WindowHandlers& handlers) { handlers.toggleScan(); }},
    {"save", true, [](WindowHandlers& handlers) { handlers.saveChecked(); }},
    {"preview", true, [](WindowHandlers& handlers) { handlers.chooseEntry(1); }},
    {"sample", true, [](WindowHandlers& handlers) { handlers.exportSample(); }},
};

INSTANTIATE_TEST_SUITE_P(Handlers, DestroyedUnderAHandlerTest, ::testing::ValuesIn(kDestroyedCases),
                         [](const ::testing::TestParamInfo<DestroyedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::window::testing
