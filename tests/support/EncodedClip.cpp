#include "EncodedClip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "TempDir.h"
#include "carve/FourCc.h"

namespace vantrel::testing {
namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

bool looksLikeStreamChunk(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    return digit(bytes[at]) && digit(bytes[at + 1]) && bytes[at + 2] >= 'a' && bytes[at + 2] <= 'z';
}

}  // namespace

bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0; }

std::vector<std::uint8_t> encodeClip(const std::filesystem::path& file, int seconds, bool toPipe) {
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=" + std::to_string(seconds) +
                                ":size=160x120:rate=10 -f lavfi -i sine=duration=" + std::to_string(seconds) +
                                " -c:v mjpeg -c:a pcm_s16le -f avi " +
                                (toPipe ? "- > " + quoted(file) : quoted(file));
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
    return readWholeFile(file);
}

std::vector<std::uint8_t> encodeRecording(const std::filesystem::path& file, const RecordingSpec& spec) {
    std::ostringstream command;
    command << "ffmpeg -nostdin -v error -y -f lavfi -i " << spec.source << "=duration=" << spec.seconds
            << ":size=" << spec.width << "x" << spec.height << ":rate=" << spec.framesPerSecond
            << " -f lavfi -i sine=duration=" << spec.seconds << ":frequency=" << 300 + spec.noiseSeed * 37
            << " -vf noise=alls=6:allf=t:all_seed=" << spec.noiseSeed
            << (spec.kind == RecordingKind::mjpegPcm ? " -c:v mjpeg -q:v 3 -c:a pcm_s16le"
                                                     : " -c:v mpeg4 -q:v 4 -c:a libmp3lame -b:a 128k")
            << (spec.videoOptions.empty() ? "" : " " + spec.videoOptions) << " -f avi " << (spec.toPipe ? "- > " : "") << quoted(file);
    if (std::system(command.str().c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command.str());
    return readWholeFile(file);
}

ProbedVideo probeVideo(const std::filesystem::path& file) {
    const std::filesystem::path report = file.string() + ".probe";
    const std::string command = "ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                "stream=nb_read_packets,width,height,r_frame_rate,codec_tag_string "
                                "-of default=noprint_wrappers=1 " + quoted(file) + " > " + quoted(report);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffprobe failed: " + command);
    ProbedVideo video;
    std::ifstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "nb_read_packets") video.packets = std::stoll(value);
        if (key == "width") video.width = std::stoll(value);
        if (key == "height") video.height = std::stoll(value);
        if (key == "codec_tag_string") video.codecTag = value;
        if (key == "r_frame_rate") {
            const auto slash = value.find('/');
            video.framesPerSecond = std::stod(value.substr(0, slash)) / std::stod(value.substr(slash + 1));
        }
    }
    std::filesystem::remove(report);
    return video;
}

std::size_t moviTypeByte(const std::vector<std::uint8_t>& file) {
    for (std::size_t at = 12; at + 12 <= file.size(); ++at)
        if (std::memcmp(file.data() + at, "LIST", 4) == 0 && std::memcmp(file.data() + at + 8, "movi", 4) == 0)
            return at + 8;
    throw std::runtime_error("no movi list");
}

std::vector<MoviChunk> moviChunksOf(const std::vector<std::uint8_t>& file) {
    std::vector<MoviChunk> chunks;
    std::size_t at = moviTypeByte(file) + 4;
    while (at + 8 <= file.size() && looksLikeStreamChunk(file, at)) {
        const std::uint32_t size = le32(file.data() + at + 4);
        chunks.push_back({at, std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                                          file.begin() + static_cast<std::ptrdiff_t>(at + 4)), size});
        at += 8 + size + (size % 2);
    }
    return chunks;
}

}  // namespace vantrel::testing
