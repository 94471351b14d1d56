#include "RiffLayout.h"

#include "DiskImage.h"

namespace vantrel::testing {
namespace {

void appendFourCc(std::vector<std::uint8_t>& out, const std::string& fourCc) {
    for (std::size_t i = 0; i < 4; ++i) out.push_back(i < fourCc.size() ? static_cast<std::uint8_t>(fourCc[i]) : ' ');
}

void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> patternBytes(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // Never 'R': filler must not fake a RIFF header at a sector start by chance.
        byte = static_cast<std::uint8_t>(state >> 24);
        if (byte == 'R') byte = 'r';
    }
    return bytes;
}

RiffLayout::RiffLayout(std::string formType) : formType_(std::move(formType)) {}

RiffLayout& RiffLayout::chunk(const std::string& id, std::uint32_t sizeBytes, bool padOddSize) {
    chunkDeclaring(id, sizeBytes, sizeBytes);
    if (padOddSize && sizeBytes % 2 == 1) body_.push_back(0);
    return *this;
}

RiffLayout& RiffLayout::chunkDeclaring(const std::string& id, std::uint32_t declaredSize, std::size_t dataBytes) {
    appendFourCc(body_, id);
    appendLe32(body_, declaredSize);
    const auto data = patternBytes(dataBytes, static_cast<std::uint32_t>(body_.size()));
    body_.insert(body_.end(), data.begin(), data.end());
    return *this;
}

RiffLayout& RiffLayout::avixPart(std::uint32_t listBytes) {
    appendFourCc(body_, "RIFF");
    appendLe32(body_, listBytes + 12);  // form type + LIST header + data
    appendFourCc(body_, "AVIX");
    return chunk("LIST", listBytes);
}

RiffLayout& RiffLayout::raw(std::span<const std::uint8_t> bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<std::uint8_t> RiffLayout::bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(sizeBytes());
    appendFourCc(out, "RIFF");
    const std::uint64_t riffSize = body_.size() + 4;
    appendLe32(out, riffSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riffSize));
    appendFourCc(out, formType_);
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

std::vector<std::uint8_t> simpleAvi(std::size_t totalBytes) {
    const std::size_t overhead = 12 + 3 * 8 + 200 + 64;
    const std::size_t movi = totalBytes > overhead ? totalBytes - overhead : 16;
    return RiffLayout().chunk("LIST", 200).chunk("LIST", static_cast<std::uint32_t>(movi)).chunk("idx1", 64).bytes();
}

void writeAt(const std::filesystem::path& file, std::uint64_t byteOffset, std::span<const std::uint8_t> bytes) {
    if (!std::filesystem::exists(file)) createImage(file, 0);
    writeBytesAt(file, byteOffset, bytes);
}

void makeSparseFile(const std::filesystem::path& file, std::uint64_t lengthBytes) { createImage(file, lengthBytes); }

}  // namespace vantrel::testing
