// "保存可播放副本" over the fake face: the checked entries that need a playable copy get one in
// the chosen folder, the complete one none, with the save's progress and one message.

#include <gtest/gtest.h>

#include "EncodedClip.h"
#include "HandlersFixture.h"
#include "playable/PlayableCopy.h"

namespace vantrel::window::testing {
namespace {

TEST_F(HandlersTest, PlayableCopiesAreMadeOfTheCheckedEntriesThatNeedThem) {
    if (!vantrel::testing::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::vector<std::uint8_t> complete = vantrel::testing::encodeClip(dir.file("complete.avi"), 2, false);
    const std::vector<std::uint8_t> unfinalised = vantrel::testing::encodeClip(dir.file("unfinalised.avi"), 2, true);
    // The attached image now holds these two recordings instead.
    vantrel::testing::makeImageWith(image, 4u << 20, {{100, complete}, {2000, unfinalised}});
    openWindow();
    scanToEnd();
    ASSERT_EQ(face.treeRows, 2);
    face.folderAnswer = output;
    handlers->savePlayableCopies();

    EXPECT_EQ(sleeps.front(), std::chrono::milliseconds(500));
    const std::string copyName = handlers->foundFiles().entryName(1);
    EXPECT_EQ(vantrel::testing::filesIn(output), (std::set<std::string>{copyName}));
    playable::FileByteSource copy(output / copyName);
    EXPECT_FALSE(playable::PlayableCopy::read(copy).needsCopy());
    EXPECT_EQ(face.barPosition, 100);
    ASSERT_FALSE(face.messageTexts().empty());
    EXPECT_EQ(face.messageTexts().back().rfind("可播放副本已保存：1 个。", 0), 0u) << face.messageTexts().back();
    EXPECT_NE(face.messageTexts().back().find("1 个文件完整且一致，无需副本。"), std::string::npos);
    EXPECT_EQ(face.timerPeriod, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace vantrel::window::testing
