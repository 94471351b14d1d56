// The link commands: the Tools items and the decoder link open their addresses, a link that
// cannot be opened says so, and 关于我们 opens the home page, else the installed README, else
// says where the documentation is.

#include <gtest/gtest.h>

#include <fstream>

#include "HandlersFixture.h"
#include "window/LinkSettings.h"

namespace vantrel::window::testing {
namespace {

// Opens each tool link in table order and the decoder link last, so entry i of the record belongs
// to link i and the final entry to the decoder.
TEST_F(HandlersTest, ToolItemsAndTheDecoderLinkOpenTheirAddressesSilently) {
    openWindow();
    for (std::size_t i = 0; i < std::size(links::kToolLinks); ++i) handlers->openToolLink(i);
    handlers->openDecoderLink();
    // Asserted, not expected, because the index and back() below need the entries to exist.
    ASSERT_EQ(face.opened.size(), std::size(links::kToolLinks) + 1);
    EXPECT_EQ(face.opened[3], links::kToolLinks[3].address);
    EXPECT_EQ(face.opened.back(), links::kDecoderAddress);
    EXPECT_TRUE(face.messages.empty());
}

TEST_F(HandlersTest, ALinkThatCannotBeOpenedSaysSo) {
    openWindow();
    // The fake still records the address but reports failure, which is what leads to the warning.
    face.addressesOpen = false;
    handlers->openToolLink(0);
    ASSERT_EQ(face.messages.size(), 1u);
    EXPECT_EQ(face.messages[0].icon, MessageText::Icon::warning);
    EXPECT_NE(face.messages[0].text.find("无法打开链接"), std::string::npos);
    EXPECT_NE(face.messages[0].text.find(links::kToolLinks[0].address), std::string::npos);
}

// Comparing the whole list also catches a second address opened after the home page.
TEST_F(HandlersTest, AboutOpensTheHomePageWhenOneIsSet) {
    options.homeAddress = "https://example.org/vantrel";
    options.readmePath = dir.file("README.md");
    openWindow();
    handlers->openAbout();
    EXPECT_EQ(face.opened, std::vector<std::string>{"https://example.org/vantrel"});
}

// The folder name holds a space on purpose, which the file URL must carry as %20. The path is set
// before openWindow, where the handlers are given their options.
TEST_F(HandlersTest, AboutOpensTheInstalledReadmeAsAFileUrl) {
    const std::filesystem::path docs = dir.file("doc folder");
    std::filesystem::create_directory(docs);
    options.readmePath = docs / "README.md";
    std::ofstream(options.readmePath) << "# Vantrel\n";
    openWindow();
    handlers->openAbout();
    ASSERT_EQ(face.opened.size(), 1u);
    const std::string& url = face.opened[0];
    // rfind from position 0 can match only at the very start, so this is a prefix test; the
    // temporary path in the middle is left unchecked.
    EXPECT_EQ(url.rfind("file:///", 0), 0u) << url;
    EXPECT_NE(url.find("/doc%20folder/README.md"), std::string::npos) << url;
    EXPECT_TRUE(face.messages.empty());
}

// Neither the folder nor the file is created and no home address is set, so the message is the
// last resort; it must name both the path tried and the fixed documentation folder.
TEST_F(HandlersTest, AboutWithoutAReadmeSaysWhereTheDocumentationIs) {
    options.readmePath = dir.file("missing") / "README.md";
    openWindow();
    handlers->openAbout();
    EXPECT_TRUE(face.opened.empty());
    ASSERT_EQ(face.messages.size(), 1u);
    EXPECT_EQ(face.messages[0].title, "关于我们");
    EXPECT_NE(face.messages[0].text.find(options.readmePath.string()), std::string::npos);
    EXPECT_NE(face.messages[0].text.find("/usr/share/doc/vantrel/"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::window::testing
