#pragma once
// AVI recordings made by ffmpeg at test time, and what ffprobe says about them, for the tests
// that check the verdict against a real encoder and a real reader. Tests skip themselves when
// ffmpeg is not installed (haveFfmpeg).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::testing {

bool haveFfmpeg();

// A test-pattern clip of the given seconds at 160x120, 10 frames per second, MJPEG video and
// PCM sound in small chunks. toPipe: written to a pipe ("-f avi -" into the file), so the
// writer cannot go back to fill in sizes or write an index, as a recording that was never
// closed. Returns the file's bytes.
std::vector<std::uint8_t> encodeClip(const std::filesystem::path& file, int seconds, bool toPipe);

// A recording as a camera makes one, for the reassembly tests: video and sound of the given
// kind, from one of ffmpeg's test sources ("testsrc", "testsrc2") with a little noise of its
// own seed over it, so that two recordings differ in every frame as two real ones do.
enum class RecordingKind { mjpegPcm, mpeg4Mp3 };
struct RecordingSpec {
    RecordingKind kind = RecordingKind::mjpegPcm;
    std::string source = "testsrc";
    int seconds = 4;
    int width = 320;
    int height = 240;
    int framesPerSecond = 15;
    bool toPipe = false;  // never closed: no sizes written, no index
    int noiseSeed = 1;
    std::string videoOptions;  // more of the video encoder's options ("-pix_fmt yuvj422p")
};
std::vector<std::uint8_t> encodeRecording(const std::filesystem::path& file, const RecordingSpec& spec);

struct ProbedVideo {
    std::int64_t packets = -1;  // video packets ffprobe counts (non-empty chunks)
    std::int64_t width = -1;
    std::int64_t height = -1;
    double framesPerSecond = -1;
    std::string codecTag;
};

// The first video stream of the file as ffprobe reads it.
ProbedVideo probeVideo(const std::filesystem::path& file);

// A chunk of a movi list, found by walking the recording's bytes.
struct MoviChunk {
    std::size_t headerByte = 0;  // from the file's first byte
    std::string id;
    std::uint32_t sizeBytes = 0;
};

// The stream chunks of the file's first movi list, walked from the byte after "movi" while the
// ids look like stream chunks ("NN" and two letters) and a whole header lies in the file.
std::vector<MoviChunk> moviChunksOf(const std::vector<std::uint8_t>& file);

// Byte offset of the four bytes "movi" that follow the first "LIST" of that type.
std::size_t moviTypeByte(const std::vector<std::uint8_t>& file);

}  // namespace vantrel::testing
