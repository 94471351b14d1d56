#pragma once
// A card image with recordings made by ffmpeg planted in it, in filler that compresses no
// better than noise (so that an evidence file made of it spans several segments) and holds no
// "R" (so that no RIFF header is found in it by chance). For the tests of the sources a
// recovery starts from: rescue copies with their maps, and evidence files.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vantrel::testing {

struct PlantedRecording {
    std::int64_t startSector = 0;
    std::vector<std::uint8_t> bytes;  // the recording as ffmpeg wrote it
};

struct RecordingPlan {
    std::int64_t startSector = 0;
    int seconds = 2;
};

// Writes the image (imageBytes long) with one recording per plan, encoded into scratch.
// Needs ffmpeg (haveFfmpeg()).
std::vector<PlantedRecording> makeRecordingImage(const std::filesystem::path& image, std::uint64_t imageBytes,
                                                 const std::vector<RecordingPlan>& plans,
                                                 const std::filesystem::path& scratch);

}  // namespace vantrel::testing
