#pragma once
// Hand-made RIFF/AVI byte layouts to plant in test images: a 12-byte RIFF header and a chain
// of top-level chunks, each with the size its header declares. Chunk data is a deterministic
// pattern, so a byte-for-byte comparison of a recovered file means something.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vantrel::testing {

class RiffLayout {
public:
    // A RIFF header with the given form type ("AVI ", "AVIX", "WAVE").
    explicit RiffLayout(std::string formType = "AVI ");

    // A chunk with id and that many data bytes; odd sizes get their pad byte when padOddSize.
    RiffLayout& chunk(const std::string& id, std::uint32_t sizeBytes, bool padOddSize = true);
    // A chunk whose header declares declaredSize but which holds dataBytes bytes.
    RiffLayout& chunkDeclaring(const std::string& id, std::uint32_t declaredSize, std::size_t dataBytes);
    // An OpenDML continuation: "RIFF", its size, "AVIX", then a "LIST" of listBytes bytes.
    RiffLayout& avixPart(std::uint32_t listBytes);
    // Bytes with no chunk structure (what follows the file on the disk).
    RiffLayout& raw(std::span<const std::uint8_t> bytes);

    // The layout; the RIFF header's size is the total length less 8 (capped at 2^32 - 1).
    std::vector<std::uint8_t> bytes() const;
    std::size_t sizeBytes() const { return body_.size() + 12; }

private:
    std::string formType_;
    std::vector<std::uint8_t> body_;
};

// A small valid AVI layout: "LIST" hdrl, "LIST" movi, "idx1", about totalBytes long.
std::vector<std::uint8_t> simpleAvi(std::size_t totalBytes);

// Writes bytes into the file at the byte offset, growing it if needed.
void writeAt(const std::filesystem::path& file, std::uint64_t byteOffset, std::span<const std::uint8_t> bytes);

// Creates (or truncates) a sparse file of that length, all zeros.
void makeSparseFile(const std::filesystem::path& file, std::uint64_t lengthBytes);

// Deterministic non-zero-looking filler.
std::vector<std::uint8_t> patternBytes(std::size_t count, std::uint32_t seed);

}  // namespace vantrel::testing
