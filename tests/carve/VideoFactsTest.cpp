// The facts of a file's video, read from hand-made header lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "HeaderListBytes.h"
#include "carve/EntryVerdict.h"
#include "carve/VideoFacts.h"

namespace vantrel {
namespace {

using namespace testing;  // the header list's pieces

TEST(VideoFacts, ReadsSizeRateAndCodecOfTheFirstVideoStream) {
    const Bytes sound = list("strl", {streamHeader("auds", "\1\0\0\0", 1, 44'100), chunk("strf", Bytes(18, 0))});
    const Bytes video = list("strl", {streamHeader("vids", "MJPG", 1'001, 30'000), bitmapFormat("MJPG")});
    const Bytes secondVideo = list("strl", {streamHeader("vids", "H264", 1, 50), bitmapFormat("H264")});
    const VideoFacts facts = readVideoFacts(concat({mainHeader(1280, 720), sound, video, secondVideo}));
    EXPECT_EQ(facts.width, 1280);
    EXPECT_EQ(facts.height, 720);
    ASSERT_TRUE(facts.framesPerSecond.has_value());
    EXPECT_DOUBLE_EQ(*facts.framesPerSecond, 30'000.0 / 1'001.0);
    EXPECT_EQ(facts.videoCodec, "MJPG");
}

TEST(VideoFacts, CodecFallsBackToTheCompressionCodeThenToEmpty) {
    struct Case { const char* handler; const char* compression; std::optional<std::string> codec; };
    const Case cases[] = {
        {"DIVX", "XVID", "DIVX"},
        {nullptr, "XVID", "XVID"},
        {nullptr, nullptr, ""},
        {"dib ", nullptr, "dib"},  // trailing blanks are not part of the code
    };
    for (const Case& c : cases) {
        const Bytes video = list("strl", {streamHeader("vids", c.handler, 1, 25), bitmapFormat(c.compression)});
        EXPECT_EQ(readVideoFacts(concat({mainHeader(640, 480), video})).videoCodec, c.codec)
            << (c.handler ? c.handler : "no handler");
    }
}

TEST(VideoFacts, WhatIsMissingOrCutIsAbsent) {
    EXPECT_EQ(readVideoFacts({}), VideoFacts{});
    // No video stream at all: only the size.
    const Bytes soundOnly = concat({mainHeader(320, 240), list("strl", {streamHeader("auds", nullptr, 1, 8000)})});
    const VideoFacts sound = readVideoFacts(soundOnly);
    EXPECT_EQ(sound.width, 320);
    EXPECT_FALSE(sound.framesPerSecond.has_value());
    EXPECT_FALSE(sound.videoCodec.has_value());
    // A scale of 0 gives no rate; a list cut inside the stream header gives what came before it.
    const Bytes zeroScale = concat({mainHeader(320, 240), list("strl", {streamHeader("vids", "MJPG", 0, 25)})});
    EXPECT_FALSE(readVideoFacts(zeroScale).framesPerSecond.has_value());
    const Bytes whole = concat({mainHeader(320, 240), list("strl", {streamHeader("vids", "MJPG", 1, 25)})});
    const VideoFacts cut = readVideoFacts(std::span(whole).first(56 + 8 + 12 + 10));
    EXPECT_EQ(cut.height, 240);
    EXPECT_FALSE(cut.framesPerSecond.has_value());
    const VideoFacts cutHeader = readVideoFacts(std::span(whole).first(30));
    EXPECT_FALSE(cutHeader.width.has_value());
}

// Content that counts what the reading fetches of it.
class CountingContent final : public HeaderListContent {
public:
    explicit CountingContent(const Bytes& bytes) : bytes_(bytes) {}
    std::size_t size() const override { return bytes_.size(); }
    std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t length) override {
        ++fetches;
        if (offset >= bytes_.size()) return {};
        const auto part = std::span(bytes_).subspan(offset, std::min(length, bytes_.size() - offset));
        fetchedBytes += part.size();
        return part;
    }
    int fetches = 0;
    std::size_t fetchedBytes = 0;

private:
    const Bytes& bytes_;
};

Bytes emptyChunks(int count) {
    Bytes out;
    const Bytes empty = chunk("JUNK", {});
    for (int i = 0; i < count; ++i) out.insert(out.end(), empty.begin(), empty.end());
    return out;
}

TEST(VideoFacts, ReadingFetchesTheChunkHeadersItPassesAndAFewFieldsOnly) {
    // A camera's list: padding, the main header, three sound streams, then the video stream,
    // and more padding. Its facts come from a few hundred bytes of it.
    const Bytes sound = list("strl", {streamHeader("auds", "\1\0\0\0", 1, 48'000), chunk("strf", Bytes(18, 0))});
    const Bytes camera = concat({chunk("JUNK", Bytes(20'000, 0)), mainHeader(1920, 1080), sound, sound, sound,
                                 list("strl", {streamHeader("vids", "H264", 1, 25), bitmapFormat("H264")}),
                                 chunk("JUNK", Bytes(30'000, 0))});
    CountingContent cameraContent(camera);
    const VideoFacts facts = readVideoFacts(cameraContent);
    EXPECT_EQ(facts.width, 1920);
    EXPECT_EQ(facts.height, 1080);
    EXPECT_EQ(facts.framesPerSecond, 25.0);
    EXPECT_EQ(facts.videoCodec, "H264");
    EXPECT_LT(cameraContent.fetchedBytes, 400u);
    EXPECT_EQ(readVideoFacts(camera), facts) << "the same from the bytes at hand";

    // A header list of 64 KiB of empty chunks, which a hostile volume can open at every
    // sector: the reading gives up after its share of chunk headers.
    const Bytes hostile = emptyChunks(8'192);
    CountingContent hostileContent(hostile);
    EXPECT_EQ(readVideoFacts(hostileContent), VideoFacts{});
    EXPECT_EQ(hostileContent.fetches, kMostChunksRead);
    EXPECT_EQ(hostileContent.fetchedBytes, 8u * kMostChunksRead);

    // The main header as the last chunk header within that share is read; one further is not.
    EXPECT_EQ(readVideoFacts(concat({emptyChunks(kMostChunksRead - 1), mainHeader(640, 480)})).width, 640);
    EXPECT_FALSE(readVideoFacts(concat({emptyChunks(kMostChunksRead), mainHeader(640, 480)})).width.has_value());
}

// Content held a block at a time, as the scan holds it: what it hands out lasts only until it
// fetches another block, whose bytes then take the place of the old ones (a reading that went
// on with bytes it was handed before would read the wrong chunk headers).
class BlockContent final : public HeaderListContent {
public:
    BlockContent(const Bytes& bytes, std::size_t blockBytes) : bytes_(bytes), blockBytes_(blockBytes) {}
    std::size_t size() const override { return bytes_.size(); }
    std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t length) override {
        if (offset >= bytes_.size()) return {};
        length = std::min(length, bytes_.size() - offset);
        if (offset < heldAt_ || offset + length > heldAt_ + held_.size()) {
            heldAt_ = offset / blockBytes_ * blockBytes_;
            const std::size_t heldEnd = std::min(std::max(heldAt_ + blockBytes_, offset + length), bytes_.size());
            // The same storage, overwritten.
            held_.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(heldAt_), bytes_.begin() + static_cast<std::ptrdiff_t>(heldEnd));
            ++version_;
        }
        return std::span(held_).subspan(offset - heldAt_, length);
    }
    std::span<const std::uint8_t> bytesAtHand(std::size_t offset, std::size_t least) override {
        const std::span<const std::uint8_t> asked = bytes(offset, least);
        if (asked.size() < least) return asked;
        return std::span(held_).subspan(offset - heldAt_);
    }

private:
    const Bytes& bytes_;
    std::size_t blockBytes_;
    Bytes held_;
    std::size_t heldAt_ = 0;
};

TEST(VideoFacts, ReadingBlockByBlockGivesWhatTheWholeListGives) {
    // Padding of many small chunks, the main header, a sound stream, then the video stream:
    // fields and chunk headers fall in other blocks than the headers before them.
    const Bytes sound = list("strl", {streamHeader("auds", "\1\0\0\0", 1, 48'000), chunk("strf", Bytes(18, 0))});
    const Bytes video = list("strl", {streamHeader("vids", "H264", 1'001, 30'000), bitmapFormat("H264")});
    const Bytes lists[] = {
        concat({emptyChunks(6), mainHeader(1920, 1080), sound, video}),
        concat({mainHeader(720, 576), list("strl", {streamHeader("vids", nullptr, 1, 25), bitmapFormat("MJPG")})}),
        concat({emptyChunks(kMostChunksRead - 1), mainHeader(640, 480)}),
        emptyChunks(100),
    };
    for (const Bytes& header : lists) {
        const VideoFacts whole = readVideoFacts(header);
        for (const std::size_t blockBytes : {std::size_t{8}, std::size_t{24}, std::size_t{64}, std::size_t{100}, std::size_t{4096}}) {
            BlockContent content(header, blockBytes);
            EXPECT_EQ(readVideoFacts(content), whole) << header.size() << " bytes in blocks of " << blockBytes;
        }
    }
    EXPECT_EQ(readVideoFacts(lists[0]).videoCodec, "H264");
    EXPECT_EQ(readVideoFacts(lists[1]).videoCodec, "MJPG");
    EXPECT_EQ(readVideoFacts(lists[2]).width, 640);
}

TEST(EntryVerdict, DurationIsFramesOverRateWhenBothAreKnown) {
    EntryVerdict verdict;
    EXPECT_FALSE(verdict.durationSeconds().has_value());
    verdict.frames = 3'750;
    EXPECT_FALSE(verdict.durationSeconds().has_value());
    verdict.facts.framesPerSecond = 25.0;
    EXPECT_DOUBLE_EQ(*verdict.durationSeconds(), 150.0);
    EXPECT_STREQ(entryStateName(EntryState::unfinalised), "unfinalised");
    EXPECT_STREQ(entryStateName(EntryState::unknown), "unknown");
}

}  // namespace
}  // namespace vantrel
