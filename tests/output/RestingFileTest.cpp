// A file that rests (its handle let go, so that more files than the process may hold open
// are written in turns) is opened again and written on where it stopped; a partial file that
// was replaced meanwhile is not taken for it. Built for Windows too: the reopening is one
// system call apiece.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "output/FileSink.h"
#include "platform/OpenFolder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::readWholeFile;

// A file that rests (its descriptor let go) is written on where it stopped, and finished whole;
// one whose partial file was replaced meanwhile fails, and the replacement is left alone.
TEST(RestingFile, IsWrittenOnWhereItStoppedOrFailsWhenReplaced) {
    testing::TempDir dir;
    const fs::path folder = dir.file("saved");
    fs::create_directories(folder);
    const auto held = std::make_shared<const platform::OpenFolder>(folder);
    FileSink kept(held, "10000000-(1MB).AVI");
    FileSink replaced(held, "10000001-(1MB).AVI");
    ASSERT_TRUE(kept.write(std::vector<std::uint8_t>(1000, 1)));
    ASSERT_TRUE(replaced.write(std::vector<std::uint8_t>(1000, 1)));
    kept.rest();
    replaced.rest();
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("10000001-")) continue;
        fs::remove(entry.path());
        testing::writeWholeFile(entry.path(), std::vector<std::uint8_t>{'m', 'i', 'n', 'e'});
    }
    EXPECT_TRUE(kept.write(std::vector<std::uint8_t>(24, 2)));
    EXPECT_TRUE(kept.close()) << kept.error();
    std::vector<std::uint8_t> expected(1000, 1);
    expected.resize(1024, 2);
    EXPECT_EQ(readWholeFile(folder / "10000000-(1MB).AVI"), expected);

    EXPECT_FALSE(replaced.write(std::vector<std::uint8_t>(24, 2)));
    EXPECT_NE(replaced.error().find("replaced"), std::string::npos) << replaced.error();
    replaced.discard();
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("10000001-")) {
            EXPECT_EQ(readWholeFile(entry.path()), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
            ++left;
        }
    }
    EXPECT_EQ(left, 1u);
}


// A file held back by a recovery is cut back to the bytes its fragments begin with, written on
// after them, and finished under the name its rebuilt length gives it, also when it rested
// between the cut and the writes (opened again for appending, after the cut end). The name it
// was made for stays free; a taken new name is never replaced.
TEST(RestingFile, IsCutBackAndFinishedUnderItsNewName) {
    testing::TempDir dir;
    const fs::path folder = dir.file("saved");
    fs::create_directories(folder);
    const auto held = std::make_shared<const platform::OpenFolder>(folder);
    testing::writeWholeFile(folder / "10000001-(7MB).AVI", std::vector<std::uint8_t>{'m', 'i', 'n', 'e'});
    for (const bool restsAfterTheCut : {false, true}) {
        SCOPED_TRACE(restsAfterTheCut);
        FileSink sink(held, "10000001-(6MB).AVI");
        ASSERT_TRUE(sink.write(std::vector<std::uint8_t>(1000, 1)));
        ASSERT_TRUE(sink.write(std::vector<std::uint8_t>(300, 9)));  // another file's bytes
        sink.rest();
        ASSERT_TRUE(sink.truncate(1000)) << sink.error();
        if (restsAfterTheCut) sink.rest();
        sink.rename("10000001-(7MB).AVI");
        ASSERT_TRUE(sink.write(std::vector<std::uint8_t>(24, 2))) << sink.error();
        ASSERT_TRUE(sink.close()) << sink.error();
        std::vector<std::uint8_t> expected(1000, 1);
        expected.resize(1024, 2);
        EXPECT_EQ(sink.finishedPath().filename().string(), restsAfterTheCut ? "10000001-(7MB)-3.AVI" : "10000001-(7MB)-2.AVI");
        EXPECT_EQ(readWholeFile(sink.finishedPath()), expected);
    }
    EXPECT_EQ(readWholeFile(folder / "10000001-(7MB).AVI"), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_FALSE(fs::exists(folder / "10000001-(6MB).AVI"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 3u);
}

}  // namespace
}  // namespace vantrel
