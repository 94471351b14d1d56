#include "RecordingImage.h"

#include <fstream>
#include <stdexcept>

#include "EncodedClip.h"

namespace vantrel::testing {

std::vector<PlantedRecording> makeRecordingImage(const std::filesystem::path& image, std::uint64_t imageBytes,
                                                 const std::vector<RecordingPlan>& plans,
                                                 const std::filesystem::path& scratch) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(imageBytes));
    // xorshift64: the same filler on every run and every platform.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state >> 56);
        if (byte == 'R') byte = 'r';
    }
    std::vector<PlantedRecording> planted;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const std::filesystem::path clip = scratch / ("recording-" + std::to_string(i) + ".avi");
        PlantedRecording recording{plans[i].startSector, encodeClip(clip, plans[i].seconds, false)};
        const auto first = static_cast<std::size_t>(recording.startSector * 512);
        if (first + recording.bytes.size() > bytes.size()) throw std::runtime_error("a recording does not fit the image");
        std::copy(recording.bytes.begin(), recording.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(first));
        planted.push_back(std::move(recording));
    }
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + image.string());
    return planted;
}

}  // namespace vantrel::testing
