#pragma once
// An AVI file read back the plain way, for checking copies: its parts, the stream chunks of
// their movi lists, its idx1 entries and header counts. Only headers are read, so files of
// gigabytes can be checked; chunk data is compared piece by piece.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::testing {

struct ReadChunk {
    std::string id;
    std::uint32_t sizeBytes = 0;
    std::int64_t headerByte = 0;
};

struct ReadIndexEntry {
    std::string id;
    std::uint32_t flags = 0;
    std::uint32_t offset = 0;
    std::uint32_t sizeBytes = 0;
};

struct ReadAvi {
    std::vector<std::string> partForms;       // "AVI ", "AVIX" ...
    std::vector<std::int64_t> moviTypeBytes;  // where each part's "movi" is
    std::vector<ReadChunk> streamChunks;      // of every part, in order
    std::vector<ReadIndexEntry> index;        // idx1
    bool hasIndex = false;
    // Every RIFF and movi size holds exactly its chunks, and the file ends with the last part.
    bool sizesHold = true;
    std::uint32_t totalFrames = 0;
    std::vector<std::uint32_t> streamLengths;
};

ReadAvi readAvi(const std::filesystem::path& file);

// Every idx1 entry points (from the first "movi") at a chunk header with its id and size.
::testing::AssertionResult indexPointsAtChunks(const std::filesystem::path& file, const ReadAvi& avi);

// The stream chunks of both files: the same ids and sizes in the same order, and the same bytes.
// original's chunks may be more (a copy of a cut file ends early): the first count are compared.
::testing::AssertionResult sameChunks(const std::filesystem::path& original, const ReadAvi& originalAvi,
                                      const std::filesystem::path& copy, const ReadAvi& copyAvi, std::size_t count);

}  // namespace vantrel::testing
