// The window's words for a found file's verdict: short for the status bar's narrow first
// panel, long for the tooltip, with facts the header lacks left out.

#include <gtest/gtest.h>

#include "window/VerdictText.h"
#include "shell/WindowCore.h"

namespace vantrel::shell {
namespace {

VideoFacts facts720p() {
    VideoFacts facts;
    facts.width = 1280;
    facts.height = 720;
    facts.framesPerSecond = 25.0;
    facts.videoCodec = "MJPG";
    return facts;
}

EntryVerdict verdictOf(EntryState state, std::optional<std::int64_t> frames, VideoFacts facts = facts720p(),
                       std::optional<std::int64_t> damagedAtByte = std::nullopt) {
    EntryVerdict verdict;
    verdict.state = state;
    verdict.frames = frames;
    verdict.facts = std::move(facts);
    verdict.damagedAtByte = damagedAtByte;
    return verdict;
}

struct VerdictTextCase {
    const char* what;
    EntryVerdict verdict;
    std::int64_t entryBytes;
    const char* summary;
    const char* details;
    std::int32_t fragments = 1;
};

class VerdictTextTest : public ::testing::TestWithParam<VerdictTextCase> {};

TEST_P(VerdictTextTest, ShortAndLongForms) {
    const VerdictTextCase& c = GetParam();
    EXPECT_EQ(verdictSummary(c.verdict, c.entryBytes, c.fragments), c.summary);
    EXPECT_EQ(verdictDetails(c.verdict, c.entryBytes, c.fragments), c.details);
}

VideoFacts noFacts() { return {}; }

VideoFacts oddRate() {
    VideoFacts facts = facts720p();
    facts.framesPerSecond = 30000.0 / 1001.0;
    facts.videoCodec = "";
    return facts;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictTextTest,
    ::testing::Values(
        // 3,750 frames at 25 a second: two and a half minutes.
        VerdictTextCase{"complete", verdictOf(EntryState::complete, 3750), 1'000'000, "完整 1280×720 02:30",
                        "完整 · 1280×720 · MJPG · 25 帧/秒 · 00:02:30"},
        // Rounded down: damaged 430 bytes into 1,000 is 43%, 999 is still 99%.
        VerdictTextCase{"damaged", verdictOf(EntryState::damaged, 100, facts720p(), 430), 1000, "已损坏 43%",
                        "已损坏（第 430 字节起，43%） · 1280×720 · MJPG · 25 帧/秒 · 00:00:04"},
        VerdictTextCase{"damaged near its end", verdictOf(EntryState::damaged, 0, noFacts(), 999), 1000,
                        "已损坏 99%", "已损坏（第 999 字节起，99%）"},
        VerdictTextCase{"unfinalised", verdictOf(EntryState::unfinalised, 250), 5000, "录制未完成",
                        "录制未完成 · 1280×720 · MJPG · 25 帧/秒 · 00:00:10"},
        VerdictTextCase{"not judged", verdictOf(EntryState::unknown, std::nullopt), 5000, "未判定",
                        "未判定：扫描没有读到文件的末尾"},
        // An hour or more shows its hours in the panel too; a rate that is not whole keeps
        // two decimals; an empty codec is left out.
        VerdictTextCase{"long, odd rate", verdictOf(EntryState::complete, 30000 * 3600 / 1001 + 1, oddRate()),
                        1'000'000, "完整 1280×720 01:00:00", "完整 · 1280×720 · 29.97 帧/秒 · 01:00:00"},
        VerdictTextCase{"no header facts", verdictOf(EntryState::complete, 10, noFacts()), 1'000'000, "完整",
                        "完整"},
        // A file rebuilt from its fragments says from how many.
        VerdictTextCase{"reassembled", verdictOf(EntryState::complete, 3750), 1'000'000,
                        "完整 1280×720 02:30 重组自 3 段", "完整 · 1280×720 · MJPG · 25 帧/秒 · 00:02:30 · 重组自 3 段", 3},
        VerdictTextCase{"reassembled, damaged", verdictOf(EntryState::damaged, 0, noFacts(), 999), 1000,
                        "已损坏 99% 重组自 2 段", "已损坏（第 999 字节起，99%） · 重组自 2 段", 2}),
    [](const ::testing::TestParamInfo<VerdictTextCase>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
}  // namespace vantrel::shell
