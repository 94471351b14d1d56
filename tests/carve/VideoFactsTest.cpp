// The facts of a file's video, read from hand-made header lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "carve/EntryVerdict.h"
#include "carve/VideoFacts.h"

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes chunk(const std::string& id, const Bytes& data) {
    Bytes out(8);
    std::memcpy(out.data(), id.data(), 4);
    putLe32(out, 4, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 == 1) out.push_back(0);
    return out;
}

Bytes list(const std::string& type, const std::vector<Bytes>& chunks) {
    Bytes data(type.begin(), type.end());
    for (const Bytes& c : chunks) data.insert(data.end(), c.begin(), c.end());
    return chunk("LIST", data);
}

Bytes mainHeader(std::uint32_t width, std::uint32_t height) {
    Bytes data(56, 0);
    putLe32(data, 32, width);
    putLe32(data, 36, height);
    return chunk("avih", data);
}

Bytes streamHeader(const std::string& type, const char* handler, std::uint32_t scale, std::uint32_t rate) {
    Bytes data(56, 0);
    std::memcpy(data.data(), type.data(), 4);
    if (handler != nullptr) std::memcpy(data.data() + 4, handler, 4);
    putLe32(data, 20, scale);
    putLe32(data, 24, rate);
    return chunk("strh", data);
}

Bytes bitmapFormat(const char* compression) {
    Bytes data(40, 0);
    putLe32(data, 0, 40);
    if (compression != nullptr) std::memcpy(data.data() + 16, compression, 4);
    return chunk("strf", data);
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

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
