// Playable copies of recordings made by ffmpeg and damaged as cameras and power losses damage
// them, judged by ffprobe and ffmpeg themselves: the copy's length and frame count are the
// recording's true ones, it decodes without a message, its index points at its chunks, and its
// chunks are the damaged file's, byte for byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "AviReading.h"
#include "EncodedClip.h"
#include "TempDir.h"
#include "playable/PlayableCopy.h"
#include "playable/PlayableFile.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using playable::FileByteSource;
using playable::PlayableCopy;

// Single quotes keep spaces and shell characters literal, provided the path has no single quote
// itself.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// What a shell command prints on its standard output and error together.
std::string outputOf(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    // Returned as text, so that a caller expecting empty output fails instead of passing.
    if (pipe == nullptr) return "popen failed";
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // The exit status is dropped: callers judge a command by what it printed.
    pclose(pipe);
    return output;
}

// The spaces on both sides match a whole name, so a longer encoder name that merely starts with
// this one does not count.
bool canEncode(const std::string& encoder) {
    return outputOf("ffmpeg -hide_banner -encoders").find(" " + encoder + " ") != std::string::npos;
}

// Values stay at -1 when ffprobe prints nothing or "N/A" for them, which keeps a missing value
// apart from a real 0.
struct Probed {
    std::int64_t frames = -1;   // the video stream's nb_frames
    std::int64_t packets = -1;  // video packets read
    double videoSeconds = -1;
    double seconds = -1;        // the file's duration
};

Probed probe(const fs::path& file) {
    Probed probed;
    // Without wrappers the output is bare key=value lines, so the stream's and the file's
    // durations arrive under the same key and only their order tells them apart.
    std::istringstream lines(outputOf("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                      "stream=nb_frames,nb_read_packets,duration:format=duration -of "
                                      "default=noprint_wrappers=1 " + quoted(file)));
    std::string line;
    bool formatSeen = false;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        // Passes over error messages without an equals sign, which outputOf mixes in, and "N/A",
        // on which stoll and stod would throw.
        if (equals == std::string::npos || line.substr(equals + 1) == "N/A") continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "nb_frames") probed.frames = std::stoll(value);
        if (key == "nb_read_packets") probed.packets = std::stoll(value);
        if (key == "duration") {
            // The stream's duration comes before the format's.
            if (!formatSeen && probed.videoSeconds < 0) probed.videoSeconds = std::stod(value);
            else probed.seconds = std::stod(value);
            // Set once the stream's duration is stored, which sends the next duration line to
            // seconds.
            formatSeen = formatSeen || probed.videoSeconds >= 0;
        }
    }
    return probed;
}

// Decodes the whole file and throws the pictures away; an empty result means ffmpeg had nothing to
// complain about.
std::string decodeMessages(const fs::path& file) { return outputOf("ffmpeg -nostdin -v error -i " + quoted(file) + " -f null -"); }

struct Encoding {
    const char* name;
    const char* encoder;  // that ffmpeg must have
    const char* arguments;
};

// MJPEG has only key frames, while the other two mix in predicted frames, so the comparison of
// index flags meets both kinds.
const Encoding kEncodings[] = {
    {"MjpegPcm", "mjpeg", "-c:v mjpeg -c:a pcm_s16le"},
    {"Mpeg4Mp3", "libmp3lame", "-c:v mpeg4 -g 12 -bf 2 -c:a libmp3lame"},
    {"H264Pcm", "libx264", "-c:v libx264 -g 10 -pix_fmt yuv420p -c:a pcm_s16le"},
};

// Must match the rate in the ffmpeg commands: 3 seconds at 25 are 75 frames.
constexpr double kFramesPerSecond = 25;

// Through a pipe ffmpeg cannot seek back to fill in sizes and counts, which leaves the file as an
// unclosed recording. A failed ASSERT returns only from this function, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE.
void encode(const Encoding& encoding, const fs::path& file, bool toPipe) {
    const std::string command = std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=3:size=160x120:rate=25 "
                                            "-f lavfi -i sine=duration=3 ") +
                                encoding.arguments + " -f avi " + (toPipe ? "- > " : "") + quoted(file);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void zeroBytes(const fs::path& file, std::int64_t at, std::size_t count) {
    // Opening for both reading and writing keeps the existing contents; out alone would empty the
    // file.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    const std::string zeros(count, '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

std::int64_t idx1Byte(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = readWholeFile(file);
    const std::string text(bytes.begin(), bytes.end());
    // Searches from the back because the index follows the movi list, whose data could hold the
    // same four letters. Gives -1 when there is none.
    return static_cast<std::int64_t>(text.rfind("idx1"));
}

// caseText indexes its names by these values, so both lists must keep the same order.
enum class Damage { pipeWritten, cutMidFrame, indexZeroed, indexChunkZeroed };

struct Case {
    // Points into kEncodings, which lives as long as the program.
    const Encoding* encoding;
    Damage damage;
};

std::string caseText(const Case& c) {
    const char* damage[] = {"PipeWritten", "CutMidFrame", "IndexZeroed", "IndexChunkZeroed"};
    return std::string(c.encoding->name) + damage[static_cast<int>(c.damage)];
}

// Becomes part of the test's name, where GoogleTest allows only letters, digits and underscores;
// the encoding names must keep to that.
std::string caseName(const ::testing::TestParamInfo<Case>& info) { return caseText(info.param); }

// GoogleTest finds this by argument type and prints the case as text instead of raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << caseText(c); }

std::vector<Case> allCases() {
    std::vector<Case> cases;
    // Taken by reference because its address is stored; the address of a loop copy would dangle.
    // Three encodings with four kinds of damage give 12 cases.
    for (const Encoding& encoding : kEncodings)
        for (const Damage damage : {Damage::pipeWritten, Damage::cutMidFrame, Damage::indexZeroed, Damage::indexChunkZeroed})
            cases.push_back({&encoding, damage});
    return cases;
}

class DamagedRecording : public ::testing::TestWithParam<Case> {};

// Encodes a complete file as the measure, makes a damaged one, writes its copy and then judges the
// copy by ffprobe, by ffmpeg and by its own chunks and index.
TEST_P(DamagedRecording, ItsCopyPlaysWithItsTrueLengthAndTheSameChunks) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const Case& c = GetParam();
    if (!canEncode(c.encoding->encoder)) GTEST_SKIP() << "this ffmpeg cannot encode with " << c.encoding->encoder;
    TempDir dir;
    const fs::path complete = dir.file("complete.avi");
    const fs::path damaged = dir.file("damaged.avi");
    ASSERT_NO_FATAL_FAILURE(encode(*c.encoding, complete, false));
    const ReadAvi completeAvi = readAvi(complete);
    // The complete file has to be sound before anything is measured against it.
    ASSERT_TRUE(completeAvi.sizesHold);
    const Probed truth = probe(complete);
    ASSERT_EQ(decodeMessages(complete), "");

    std::size_t expectedChunks = completeAvi.streamChunks.size();
    std::int64_t expectedFrames = truth.frames;
    switch (c.damage) {
        case Damage::pipeWritten:
            // The same input and arguments are encoded again, so the counts of the complete file
            // hold for this one too.
            ASSERT_NO_FATAL_FAILURE(encode(*c.encoding, damaged, true));
            break;
        case Damage::cutMidFrame: {
            fs::copy_file(complete, damaged);
            // Inside a video chunk two thirds into the recording.
            std::size_t cutChunk = completeAvi.streamChunks.size() * 2 / 3;
            while (completeAvi.streamChunks[cutChunk].id.substr(2) != "dc" || completeAvi.streamChunks[cutChunk].sizeBytes < 4) ++cutChunk;
            const ReadChunk& cut = completeAvi.streamChunks[cutChunk];
            // Keeps the chunk's header and half its data: of 5000 bytes, 2500 remain. The copy is
            // expected to leave this chunk out.
            fs::resize_file(damaged, static_cast<std::uintmax_t>(cut.headerByte + 8 + cut.sizeBytes / 2));
            // The index of the cut chunk equals the number of whole chunks before it.
            expectedChunks = cutChunk;
            expectedFrames = 0;
            // The comparison adds 1 for a video chunk and 0 for sound.
            for (std::size_t i = 0; i < cutChunk; ++i) expectedFrames += completeAvi.streamChunks[i].id.substr(2) == "dc";
            break;
        }
        case Damage::indexZeroed:
        case Damage::indexChunkZeroed: {
            fs::copy_file(complete, damaged);
            const std::int64_t at = idx1Byte(damaged);
            // The first kind keeps the idx1 id and size and clears what follows; the second clears
            // the header too, so nothing there marks an index any more.
            const std::int64_t from = c.damage == Damage::indexZeroed ? at + 8 : at;
            zeroBytes(damaged, from, static_cast<std::size_t>(static_cast<std::int64_t>(fs::file_size(damaged)) - from));
            break;
        }
    }

    FileByteSource source(damaged);
    PlayableCopy copy = PlayableCopy::read(source);
    ASSERT_TRUE(copy.needsCopy()) << copy.refusal();
    EXPECT_EQ(copy.partCount(), 1u);
    const fs::path fixed = dir.file("fixed.avi");
    const playable::PlayableFileResult written = playable::writePlayableFile(copy, source, fixed);
    ASSERT_TRUE(written.written) << written.error;
    ASSERT_EQ(written.savedPath, fixed);

    const Probed probed = probe(fixed);
    EXPECT_EQ(probed.frames, expectedFrames);
    // Packets are counted by reading, apart from the written frame count, so an undamaged stream
    // is held to the complete file's own packet count.
    EXPECT_EQ(probed.packets, c.damage == Damage::cutMidFrame ? expectedFrames : truth.packets);
    EXPECT_NEAR(probed.videoSeconds, static_cast<double>(expectedFrames) / kFramesPerSecond, 1 / kFramesPerSecond);
    // After a cut the complete file's duration no longer applies.
    if (c.damage != Damage::cutMidFrame) {
        EXPECT_NEAR(probed.seconds, truth.seconds, 1 / kFramesPerSecond);
    }
    EXPECT_EQ(decodeMessages(fixed), "");

    const ReadAvi fixedAvi = readAvi(fixed);
    EXPECT_TRUE(fixedAvi.sizesHold);
    // indexPointsAtChunks checks only the entries present, so a missing one shows up here.
    EXPECT_EQ(fixedAvi.index.size(), fixedAvi.streamChunks.size());
    EXPECT_TRUE(indexPointsAtChunks(fixed, fixedAvi));
    // For a cut file the damaged side also lists the broken chunk, one more than expectedChunks,
    // which sameChunks permits.
    EXPECT_TRUE(sameChunks(damaged, readAvi(damaged), fixed, fixedAvi, expectedChunks));
    // The index agrees with the complete file's own on which frames are key frames.
    for (std::size_t i = 0; i < fixedAvi.index.size() && i < completeAvi.index.size(); ++i) {
        // Entries pair up by position because the copy keeps the chunk order. Sound and empty
        // chunks are left out; 0x10 is the key frame flag.
        if (fixedAvi.index[i].sizeBytes > 0 && fixedAvi.index[i].id.substr(2) == "dc") {
            EXPECT_EQ(fixedAvi.index[i].flags & 0x10, completeAvi.index[i].flags & 0x10) << "entry " << i;
        }
    }

    // The copy is complete and consistent itself.
    FileByteSource again(fixed);
    const PlayableCopy judgedAgain = PlayableCopy::read(again);
    EXPECT_FALSE(judgedAgain.needsCopy()) << (judgedAgain.fixes().empty() ? judgedAgain.refusal() : describeFix(judgedAgain.fixes().front()));
}

INSTANTIATE_TEST_SUITE_P(Encodings, DamagedRecording, ::testing::ValuesIn(allCases()), caseName);

TEST(CompleteRecording, GetsNoCopy) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    for (const Encoding& encoding : kEncodings) {
        // Passes over just this encoding, so the others are still tested.
        if (!canEncode(encoding.encoder)) continue;
        const fs::path file = dir.file(std::string(encoding.name) + ".avi");
        ASSERT_NO_FATAL_FAILURE(encode(encoding, file, false));
        FileByteSource source(file);
        const PlayableCopy copy = PlayableCopy::read(source);
        EXPECT_FALSE(copy.refused()) << copy.refusal();
        EXPECT_FALSE(copy.needsCopy()) << encoding.name << ": " << (copy.fixes().empty() ? "" : describeFix(copy.fixes().front()));
        EXPECT_EQ(copy.videoFrames(), 75) << encoding.name;
    }
}

// Over 1 GiB: ffmpeg's own OpenDML file, written to a pipe (one RIFF whose sizes were never
// written) and cut inside a frame of its second part. Uncompressed black frames, so that the
// files can be made sparse and still decode.
TEST(LargeRecording, ItsCopyHasOpenDmlPartsThatPlay) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    // A frame is 1280 * 720 * 3 = 2,764,800 bytes, and 16 seconds at 25 make 400 of them:
    // 1,105,920,000 bytes, just over 1 GiB (1,073,741,824).
    const std::string input = "ffmpeg -nostdin -v error -y -f lavfi -i color=black:s=1280x720:r=25 -f lavfi -i sine=duration=16 "
                              "-t 16 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -f avi ";
    const fs::path complete = dir.file("complete.avi");
    ASSERT_EQ(std::system((input + quoted(complete)).c_str()), 0);
    // Gives the zero blocks of the black frames back to the disk. It only saves space, so its
    // failure is ignored.
    std::system(("fallocate --dig-holes " + quoted(complete) + " 2>/dev/null").c_str());
    const ReadAvi completeAvi = readAvi(complete);
    ASSERT_EQ(completeAvi.partForms.size(), 2u) << "ffmpeg starts a second part past 1 GiB";
    FileByteSource completeSource(complete);
    EXPECT_FALSE(PlayableCopy::read(completeSource).needsCopy());

    struct Variant {
        const char* name;
        bool toPipe;
        std::int64_t expectedFrames;
    };
    // The cut at 1,100,000,000 bytes has room for about 397.9 frames; sound and headers take up
    // part of the remainder, which leaves 397 whole ones.
    for (const Variant variant : {Variant{"pipe-written", true, 400}, Variant{"cut in its second part", false, 397}}) {
        SCOPED_TRACE(variant.name);
        const fs::path damaged = dir.file("damaged.avi");
        const fs::path fixed = dir.file("fixed.avi");
        // Both variants use the same names, and copy_file throws when its target exists.
        fs::remove(damaged);
        fs::remove(fixed);
        if (variant.toPipe) {
            ASSERT_EQ(std::system((input + "- > " + quoted(damaged)).c_str()), 0);
            ASSERT_EQ(readAvi(damaged).partForms.size(), 1u);
        } else {
            fs::copy_file(complete, damaged);
            fs::resize_file(damaged, 1'100'000'000);
        }
        std::system(("fallocate --dig-holes " + quoted(damaged) + " 2>/dev/null").c_str());
        const ReadAvi damagedAvi = readAvi(damaged);

        FileByteSource source(damaged);
        PlayableCopy copy = PlayableCopy::read(source);
        ASSERT_TRUE(copy.needsCopy()) << copy.refusal();
        const playable::PlayableFileResult written = playable::writePlayableFile(copy, source, fixed);
        ASSERT_TRUE(written.written) << written.error;

        const ReadAvi fixedAvi = readAvi(fixed);
        EXPECT_EQ(fixedAvi.partForms, (std::vector<std::string>{"AVI ", "AVIX"}));
        EXPECT_TRUE(fixedAvi.sizesHold);
        EXPECT_TRUE(indexPointsAtChunks(fixed, fixedAvi));
        std::int64_t framesInFirstPart = 0;
        // Video chunks may carry either id, "dc" for compressed or "db" for uncompressed pictures.
        for (const ReadIndexEntry& entry : fixedAvi.index) framesInFirstPart += entry.id == "00dc" || entry.id == "00db";
        EXPECT_EQ(fixedAvi.totalFrames, framesInFirstPart) << "the main header counts the first part, as its idx1 does";
        // Unlike the main header's count, the video stream's length covers the frames of both
        // parts.
        EXPECT_EQ(fixedAvi.streamLengths.at(0), variant.expectedFrames);
        const Probed probed = probe(fixed);
        EXPECT_EQ(probed.frames, variant.expectedFrames);
        EXPECT_NEAR(probed.videoSeconds, variant.expectedFrames / kFramesPerSecond, 1 / kFramesPerSecond);
        EXPECT_EQ(decodeMessages(fixed), "");
        // This count comes from the copy itself; the frame counts above are the independent check
        // that nothing was dropped.
        const std::size_t chunks = static_cast<std::size_t>(copy.chunkCount());
        EXPECT_TRUE(sameChunks(damaged, damagedAvi, fixed, fixedAvi, chunks));
        FileByteSource again(fixed);
        EXPECT_FALSE(PlayableCopy::read(again).needsCopy());
    }
}

}  // namespace
}  // namespace vantrel::testing
