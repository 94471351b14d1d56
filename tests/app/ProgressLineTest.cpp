#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "app/ProgressLine.h"

namespace vantrel::app {
namespace {

struct LineCase {
    const char* what;
    // Cases that leave out the last two values, bytes read and written, expect no "read" or
    // "written" part in the line.
    ProgressSnapshot snapshot;
    const char* expected;
};

class ProgressLineText : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineText, ShowsPercentSpeedEntriesAndTimeLeft) {
    EXPECT_EQ(progressLineText(GetParam().snapshot), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLineText,
    ::testing::Values(
        LineCase{"nothing done yet", {"scanning", 0, 1'000'000'000, 0, "found", 0.5},
                 "scanning 0%  -- MB/s  0 found  --:-- left"},
        LineCase{"half of 1 GB in 2 s", {"scanning", 500'000'000, 1'000'000'000, 3, "found", 2.0},
                 "scanning 50%  250.0 MB/s  3 found  0:02 left"},
        LineCase{"a third, time left rounded up", {"scanning", 1'000'000, 3'000'000, 1, "found", 1.0},
                 "scanning 33.33%  1.0 MB/s  1 found  0:02 left"},
        LineCase{"over an hour left", {"scanning", 100'000'000, 500'100'000'000, 0, "found", 1.0},
                 "scanning 0.02%  100.0 MB/s  0 found  1:23:20 left"},
        LineCase{"done bytes past the total are capped", {"saving", 7'000, 5'000, 2, "done", 1.0},
                 "saving 100%  0.0 MB/s  2 done  0:00 left"},
        LineCase{"a total of 0", {"saving", 0, 0, 0, "done", 3.0}, "saving 0%  -- MB/s  0 done  --:-- left"},
        LineCase{"one pass: bytes read and written",
                 {"recovering", 1'200'000'000, 4'000'000'000, 7, "saved", 4.0, 1'234'567'890, 310'500'000},
                 "recovering 30%  300.0 MB/s  read 1.2 GB  written 310.5 MB  7 saved  0:10 left"},
        LineCase{"one pass: nothing written yet",
                 {"recovering", 51'200'000, 102'400'000, 0, "saved", 1.0, 51'200'512, 0},
                 "recovering 50%  51.2 MB/s  read 51.2 MB  written 0 B  0 saved  0:01 left"},
        LineCase{"held files completed after the scan: a count of a known whole",
                 {"completing", 300'000'000, 1'200'000'000, 3, "completed", 2.0, -1, 300'000'000, 8},
                 "completing 25%  150.0 MB/s  written 300.0 MB  3 of 8 completed  0:06 left"},
        LineCase{"a phase whose share done is not known", {"reassembling", 0, -1, 2, "to rebuild", 1.0},
                 "reassembling  2 to rebuild"}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(DurationText, MinutesAndSecondsThenHours) {
    EXPECT_EQ(durationText(0), "0:00");
    EXPECT_EQ(durationText(59), "0:59");
    EXPECT_EQ(durationText(61), "1:01");
    EXPECT_EQ(durationText(3599), "59:59");
    EXPECT_EQ(durationText(3600), "1:00:00");
    // 25 * 3600 + 60 + 1: hours keep counting past 24 instead of turning into days.
    EXPECT_EQ(durationText(90061), "25:01:01");
    EXPECT_EQ(durationText(-5), "0:00");
}

TEST(ProgressLine, DrawsNothingWhenNotATerminal) {
    std::ostringstream err;
    {
        // The inner scope ends the object's life before the check, so output from its destructor
        // would be caught too.
        ProgressLine line(err, false);
        line.show({"scanning", 1, 2, 0, "found", 1.0});
        line.clear();
    }
    EXPECT_EQ(err.str(), "");
}

TEST(ProgressLine, RedrawsInPlaceAndErasesItself) {
    std::ostringstream err;
    // A zero interval lets the second call draw at once; otherwise it could be held back.
    ProgressLine line(err, true, std::chrono::milliseconds(0));
    line.show({"scanning", 500'000'000, 1'000'000'000, 1234, "found", 2.0});
    line.show({"scanning", 1'000'000'000, 1'000'000'000, 3, "found", 2.0});
    line.clear();
    // This must stay the longer text (47 characters against 45), because the unsigned size
    // difference below would wrap around.
    const std::string first = "scanning 50%  250.0 MB/s  1234 found  0:02 left";
    const std::string second = "scanning 100%  500.0 MB/s  3 found  0:00 left";
    // The second, shorter line is padded with blanks over the rest of the first one.
    const std::string expected = "\r" + first + "\r" + second + std::string(first.size() - second.size(), ' ') + "\r" +
                                 std::string(second.size(), ' ') + "\r";
    EXPECT_EQ(err.str(), expected);
}

TEST(ProgressLine, RedrawsAtMostOncePerInterval) {
    std::ostringstream err;
    ProgressLine line(err, true, std::chrono::hours(1));
    line.show({"scanning", 1, 10, 0, "found", 1.0});
    const std::string afterFirst = err.str();
    // Drawn, this would read 50%, so an unchanged stream proves the call was held back.
    line.show({"scanning", 5, 10, 0, "found", 1.0});
    EXPECT_EQ(err.str(), afterFirst);
    EXPECT_NE(afterFirst.find("scanning 10%"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::app
