// The entropy decoder on real motion-JPEG frames that ffmpeg writes at 640x480 (4:2:0 with its
// own tables per frame, 4:2:2, restart markers after every row of MCUs, and the standard
// tables with the table segment taken out, as frames of the AVI convention come): every frame
// decodes to its end marker with its picture's count of MCUs, fed whole or a cluster at a
// time; the same frame cut where a cluster would end and continued with another recording's
// coded data, with the same recording's next frame, with random bytes or with zeros breaks,
// and within a short distance of the cut.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "EncodedClip.h"
#include "TempDir.h"
#include "carve/JpegScanDecoder.h"

namespace vantrel {
namespace {

using testing::encodeRecording;
using testing::haveFfmpeg;
using testing::moviChunksOf;
using testing::RecordingSpec;

struct Variant {
    const char* name;
    const char* videoOptions;
    bool dropTables;  // take the table segment out: the standard tables must decode it
};

const Variant kVariants[] = {
    {"OwnTables420", "", false},
    {"Subsampled422", "-pix_fmt yuvj422p", false},
    {"RestartMarkers", "-slices 4 -threads 4", false},
    {"StandardTablesNoSegment", "-huffman default", true},
};

using Frame = std::vector<std::uint8_t>;

// The frame without its table segments (FF C4).
Frame withoutTables(const Frame& frame) {
    Frame out(frame.begin(), frame.begin() + 2);
    std::size_t at = 2;
    while (at + 4 <= frame.size()) {
        const std::uint8_t marker = frame[at + 1];
        const std::size_t length = static_cast<std::size_t>(frame[at + 2] << 8 | frame[at + 3]);
        if (marker != 0xC4) out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
                                       frame.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        at += 2 + length;
        if (marker == 0xDA) break;
    }
    out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(at), frame.end());
    return out;
}

// The video frames of a 640x480 recording of two seconds.
std::vector<Frame> framesOf(const Variant& variant, int seed) {
    static std::map<std::pair<std::string, int>, std::vector<Frame>> made;
    const auto key = std::pair{std::string(variant.name), seed};
    if (const auto found = made.find(key); found != made.end()) return found->second;
    testing::TempDir dir;
    RecordingSpec spec;
    spec.source = "testsrc2";
    spec.seconds = 2;
    spec.width = 640;
    spec.height = 480;
    spec.noiseSeed = seed;
    spec.videoOptions = variant.videoOptions;
    const std::vector<std::uint8_t> file = encodeRecording(dir.file("clip.avi"), spec);
    std::vector<Frame> frames;
    for (const testing::MoviChunk& chunk : moviChunksOf(file)) {
        if (chunk.id != "00dc" || chunk.sizeBytes == 0) continue;
        Frame frame(file.begin() + static_cast<std::ptrdiff_t>(chunk.headerByte + 8),
                    file.begin() + static_cast<std::ptrdiff_t>(chunk.headerByte + 8 + chunk.sizeBytes));
        frames.push_back(variant.dropTables ? withoutTables(frame) : frame);
    }
    return made[key] = frames;
}

class JpegScanDecoderTest : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }
};

TEST_P(JpegScanDecoderTest, EveryFrameDecodesToItsEndWithItsPicturesMcus) {
    const std::vector<Frame> frames = framesOf(GetParam(), 1);
    ASSERT_GE(frames.size(), 20u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Frame& frame = frames[i];
        const auto layout = readJpegScanLayout(frame);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->widthPixels, 640);
        EXPECT_EQ(layout->heightPixels, 480);
        EXPECT_EQ(layout->mcuCount, 40 * 30);  // ffmpeg's MCUs are 16x16 at 4:2:0 and 4:2:2 alike
        if (std::string(GetParam().name) == "RestartMarkers") {
            EXPECT_GT(layout->restartIntervalMcus, 0);
        }

        JpegScanDecoder whole(*layout);
        ASSERT_EQ(whole.decode(frame, 0, true), JpegScanDecoder::Outcome::ended);
        EXPECT_EQ(whole.mcusDecoded(), layout->mcuCount);
        EXPECT_EQ(whole.endByte(), static_cast<std::int64_t>(frame.size()));

        // A cluster at a time, each time from where the decoding stopped taking bytes in.
        JpegScanDecoder pieces(*layout);
        const std::size_t cluster = 4096 + 7 * i;  // boundaries that fall anywhere in the codes
        JpegScanDecoder::Outcome outcome = JpegScanDecoder::Outcome::needsMore;
        for (std::size_t end = cluster; outcome == JpegScanDecoder::Outcome::needsMore; end += cluster) {
            const std::size_t from = static_cast<std::size_t>(pieces.nextByte());
            const std::size_t to = std::min(end, frame.size());
            outcome = pieces.decode(std::span(frame).subspan(from, to - from), pieces.nextByte(), to == frame.size());
        }
        EXPECT_EQ(outcome, JpegScanDecoder::Outcome::ended);
        EXPECT_EQ(pieces.mcusDecoded(), layout->mcuCount);
        EXPECT_EQ(pieces.endByte(), static_cast<std::int64_t>(frame.size()));
    }
}

// A frame cut 16 KiB in, as where a cluster ends, and continued with other bytes. Another
// recording's coded data, random bytes and, where each frame has tables of its own, the same
// recording's next frame break within a few hundred bytes (measured: at most 250 bytes, 1.3 KB
// with restart markers); zeros are valid short codes and decode on, but never to the frame's
// end marker. Frames that share the standard tables may resynchronise on the next frame of the
// same recording, so near alike is its picture: the reason the reassembly joins only when
// exactly one candidate decodes to the frame's end.
TEST_P(JpegScanDecoderTest, AFrameContinuedWithOtherBytesBreaksSoonAfterTheCut) {
    const std::vector<Frame> frames = framesOf(GetParam(), 1);
    const std::vector<Frame> others = framesOf(GetParam(), 2);
    const bool sharedTables = GetParam().dropTables;
    constexpr std::size_t kCut = 16384;
    constexpr std::int64_t kShortDistance = 2048;
    std::mt19937 random(7);
    int tried = 0;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        const Frame& frame = frames[i];
        if (frame.size() < kCut + 8192) continue;
        const auto layout = readJpegScanLayout(frame);
        ASSERT_TRUE(layout);
        JpegScanDecoder head(*layout);
        ASSERT_EQ(head.decode(std::span(frame).first(kCut), 0, false), JpegScanDecoder::Outcome::needsMore);
        const std::size_t carried = static_cast<std::size_t>(head.nextByte());

        struct Continuation {
            std::string name;
            Frame rest;
            bool breaksSoon;
        };
        std::vector<Continuation> continuations;
        for (std::size_t o = 0; o < others.size(); o += 3)
            if (others[o].size() > kCut + 8192)
                continuations.push_back({"another recording's frame " + std::to_string(o),
                                         Frame(others[o].begin() + kCut, others[o].end()), true});
        if (!sharedTables)
            continuations.push_back({"the next frame", Frame(frames[i + 1].begin() + kCut, frames[i + 1].end()), true});
        Frame noise(frame.size() - kCut);
        for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
        continuations.push_back({"random bytes", noise, true});
        continuations.push_back({"zeros", Frame(frame.size() - kCut, 0), false});

        for (const Continuation& continuation : continuations) {
            SCOPED_TRACE("frame " + std::to_string(i) + " continued with " + continuation.name);
            Frame bytes(frame.begin() + static_cast<std::ptrdiff_t>(carried), frame.begin() + kCut);
            bytes.insert(bytes.end(), continuation.rest.begin(), continuation.rest.end());
            JpegScanDecoder trial = head;
            ++tried;
            EXPECT_EQ(trial.decode(bytes, head.nextByte(), true), JpegScanDecoder::Outcome::broken);
            if (continuation.breaksSoon) {
                EXPECT_LT(trial.nextByte() - static_cast<std::int64_t>(kCut), kShortDistance);
            }
        }
        // Its own rest: the cut itself breaks nothing.
        JpegScanDecoder own = head;
        EXPECT_EQ(own.decode(std::span(frame).subspan(carried), head.nextByte(), true), JpegScanDecoder::Outcome::ended);
        EXPECT_EQ(own.mcusDecoded(), layout->mcuCount);
    }
    EXPECT_GT(tried, 200);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, JpegScanDecoderTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

TEST(JpegScanLayoutTest, AHeaderCutOrOfAnotherKindHasNoLayout) {
    const std::uint8_t progressive[] = {0xFF, 0xD8, 0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00};
    EXPECT_FALSE(readJpegScanLayout(progressive));
    const std::uint8_t cut[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    EXPECT_FALSE(readJpegScanLayout(cut));
    const std::uint8_t notJpeg[] = {0x00, 0x00, 0x01, 0xB6, 0x00};
    EXPECT_FALSE(readJpegScanLayout(notJpeg));
}

}  // namespace
}  // namespace vantrel
