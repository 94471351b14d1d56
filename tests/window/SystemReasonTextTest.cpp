// The reasons of failed writes as the window words them: Chinese for the failures a user
// meets, the system's own text for the rest; and a save that fails says why in Chinese.

#include <gtest/gtest.h>

#include <filesystem>

#include "HandlersFixture.h"
#include "window/SystemReasonText.h"

namespace vantrel::window::testing {
namespace {

// A path under a file that exists: no folder can be there, on any platform.
TEST_F(HandlersTest, ASaveIntoAMissingFolderSaysSoInChinese) {
    openWindow();
    scanToEnd();
    const std::filesystem::path missing = dir.file("no-such-folder") / "deeper";
    face.folderAnswer = missing;
    face.yesAnswer = true;  // where the folder lies cannot be told: the save asks first
    handlers->saveChecked();
    ASSERT_FALSE(face.messages.empty());
    const std::string& text = face.messages.back().text;
    EXPECT_NE(text.find("文件夹不存在"), std::string::npos) << text;
    EXPECT_EQ(text.find("No such file"), std::string::npos) << text;
}

TEST(SystemReasonText, OtherReasonsKeepTheSystemsWords) {
    EXPECT_EQ(reasonForUser("the file could not be closed"), "the file could not be closed");
    EXPECT_EQ(reasonForUser(""), "");
}

TEST(SystemReasonText, EveryCommonFailureHasChineseWords) {
    for (const CommonFailure failure :
         {CommonFailure::noSpace, CommonFailure::readOnly, CommonFailure::noPermission, CommonFailure::noSuchFolder,
          CommonFailure::inputOutput, CommonFailure::fileTooLarge, CommonFailure::tooManyOpenFiles}) {
        const std::string words = commonFailureText(failure);
        ASSERT_FALSE(words.empty());
        // UTF-8 Chinese: the first byte of a three-byte sequence.
        EXPECT_GE(static_cast<unsigned char>(words[0]), 0xE0u) << words;
    }
}

}  // namespace
}  // namespace vantrel::window::testing
