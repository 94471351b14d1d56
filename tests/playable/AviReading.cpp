/*
 * Walks an AVI file by seeking from chunk header to chunk header and notes what it finds in a
 * ReadAvi. readAvi steps through the RIFF parts, hands the header list to readHeaderList and
 * records the movi chunks and index entries with their file offsets. The two assertion functions
 * open the files again and go to those offsets, so a ReadAvi must be used with the unchanged file
 * it was read from.
 */
#include <gtest/gtest.h>

#include "AviReading.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace vantrel::testing {
namespace {

// Reads at absolute offsets. Past the end it gives fewer bytes instead of failing, so an id
// comparison there simply does not match.
class Reader {
public:
    explicit Reader(const std::filesystem::path& file) : in_(file, std::ios::binary), size_(std::filesystem::file_size(file)) {}
    std::int64_t size() const { return static_cast<std::int64_t>(size_); }
    std::string bytes(std::int64_t at, std::size_t count) {
        std::string out(count, '\0');
        // An earlier read past the end leaves the stream failed, and without this the later reads
        // would fail too.
        in_.clear();
        in_.seekg(at);
        in_.read(out.data(), static_cast<std::streamsize>(count));
        out.resize(static_cast<std::size_t>(in_.gcount()));
        return out;
    }
    std::uint32_t u32(std::int64_t at) {
        const std::string b = bytes(at, 4);
        // A number cut off by the end of the file reads as 0.
        if (b.size() < 4) return 0;
        return std::uint32_t{static_cast<std::uint8_t>(b[0])} | std::uint32_t{static_cast<std::uint8_t>(b[1])} << 8 |
               std::uint32_t{static_cast<std::uint8_t>(b[2])} << 16 | std::uint32_t{static_cast<std::uint8_t>(b[3])} << 24;
    }

private:
    std::ifstream in_;
    std::uintmax_t size_;
};

// Accepts ids such as "00dc" and "01wb" and leaves out "JUNK", "LIST" and "ix00". The casts matter
// because isdigit is undefined for negative char values.
bool isStreamId(const std::string& id) {
    return id.size() == 4 && std::isdigit(static_cast<unsigned char>(id[0])) && std::isdigit(static_cast<unsigned char>(id[1]));
}

// Goes down into nested lists, so the strh of each strl is met in file order and streamLengths
// follows the stream numbers.
void readHeaderList(Reader& r, std::int64_t at, std::int64_t end, ReadAvi& avi) {
    while (at + 8 <= end) {
        const std::string id = r.bytes(at, 4);
        const std::uint32_t size = r.u32(at + 4);
        // 16 is the offset of the fifth 32-bit field in avih, the total frame count; the stream
        // length below is at 32 in strh.
        if (id == "avih") avi.totalFrames = r.u32(at + 8 + 16);
        if (id == "strh") avi.streamLengths.push_back(r.u32(at + 8 + 32));
        if (id == "LIST") readHeaderList(r, at + 12, std::min<std::int64_t>(at + 8 + size, end), avi);
        // Odd sizes are followed by a pad byte: a chunk of size 307 moves on by 316.
        at += 8 + std::int64_t{size} + (size % 2);
    }
}

}  // namespace

ReadAvi readAvi(const std::filesystem::path& file) {
    Reader r(file);
    ReadAvi avi;
    std::int64_t part = 0;
    while (part + 12 <= r.size() && r.bytes(part, 4) == "RIFF") {
        avi.partForms.push_back(r.bytes(part + 8, 4));
        // A size that was never written, such as 0xFFFFFFFF, reaches past the file; the walk then
        // goes on to the real end with sizesHold cleared.
        std::int64_t end = part + 8 + r.u32(part + 4);
        if (end > r.size()) {
            avi.sizesHold = false;
            end = r.size();
        }
        std::int64_t at = part + 12;
        while (at + 8 <= end) {
            const std::string id = r.bytes(at, 4);
            const std::uint32_t size = r.u32(at + 4);
            const std::string type = r.bytes(at + 8, 4);
            if (id == "LIST" && type == "hdrl") readHeaderList(r, at + 12, at + 8 + size, avi);
            if (id == "LIST" && type == "movi") {
                // This is the position of the "movi" letters themselves, from which idx1 offsets
                // are counted.
                avi.moviTypeBytes.push_back(at + 8);
                const std::int64_t moviEnd = std::min<std::int64_t>(at + 8 + size, end);
                std::int64_t c = at + 12;
                while (c + 8 <= moviEnd) {
                    const std::string cid = r.bytes(c, 4);
                    const std::uint32_t csize = r.u32(c + 4);
                    // A chunk cut off by the end of the file is still recorded, with the size its
                    // header claims.
                    if (isStreamId(cid)) avi.streamChunks.push_back({cid, csize, c});
                    c += 8 + std::int64_t{csize} + (csize % 2);
                }
                // Differs when the last chunk reaches past the list or when fewer than eight bytes
                // are left over.
                if (c != moviEnd) avi.sizesHold = false;
            }
            if (id == "idx1") {
                avi.hasIndex = true;
                for (std::int64_t e = at + 8; e + 16 <= at + 8 + size; e += 16)
                    avi.index.push_back({r.bytes(e, 4), r.u32(e + 4), r.u32(e + 8), r.u32(e + 12)});
            }
            at += 8 + std::int64_t{size} + (size % 2);
        }
        if (at != end) avi.sizesHold = false;
        part = end;
    }
    if (part != r.size()) avi.sizesHold = false;
    return avi;
}

::testing::AssertionResult indexPointsAtChunks(const std::filesystem::path& file, const ReadAvi& avi) {
    // Offsets are taken from the first movi list only. An empty index passes, so callers compare
    // the entry count separately where it matters.
    if (avi.moviTypeBytes.empty()) return ::testing::AssertionFailure() << "no movi list";
    Reader r(file);
    for (std::size_t i = 0; i < avi.index.size(); ++i) {
        const ReadIndexEntry& entry = avi.index[i];
        const std::int64_t at = avi.moviTypeBytes[0] + entry.offset;
        if (r.bytes(at, 4) != entry.id || r.u32(at + 4) != entry.sizeBytes)
            return ::testing::AssertionFailure() << "idx1 entry " << i << " (" << entry.id << ", " << entry.sizeBytes
                                                 << " bytes) points at byte " << at << ", which holds " << r.bytes(at, 4);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameChunks(const std::filesystem::path& original, const ReadAvi& originalAvi,
                                      const std::filesystem::path& copy, const ReadAvi& copyAvi, std::size_t count) {
    // The copy must have exactly count chunks; only the original may have more.
    if (originalAvi.streamChunks.size() < count || copyAvi.streamChunks.size() != count)
        return ::testing::AssertionFailure() << "chunks: original " << originalAvi.streamChunks.size() << ", copy "
                                             << copyAvi.streamChunks.size() << ", expected " << count;
    Reader a(original);
    Reader b(copy);
    for (std::size_t i = 0; i < count; ++i) {
        const ReadChunk& x = originalAvi.streamChunks[i];
        const ReadChunk& y = copyAvi.streamChunks[i];
        if (x.id != y.id || x.sizeBytes != y.sizeBytes)
            return ::testing::AssertionFailure() << "chunk " << i << ": " << x.id << "/" << x.sizeBytes << " became " << y.id
                                                 << "/" << y.sizeBytes;
        // Comparing 1 MiB at a time keeps memory small for large chunks: 1,500,000 bytes are read
        // as 1,048,576 and then 451,424.
        constexpr std::size_t kPiece = 1 << 20;
        for (std::uint32_t done = 0; done < x.sizeBytes; done += kPiece) {
            const std::size_t n = std::min<std::size_t>(kPiece, x.sizeBytes - done);
            if (a.bytes(x.headerByte + 8 + done, n) != b.bytes(y.headerByte + 8 + done, n))
                return ::testing::AssertionFailure() << "chunk " << i << " (" << x.id << ") differs";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace vantrel::testing
