// The chunk walk over arbitrary bytes behind a fake block source.
//
// Input: byte 0 chooses totalSectors, byte 1 the hit's start sector and what a block read
// past the input returns; the rest is the volume from the hit's first byte on.
//   byte 0: 0 -> total unknown (0); 1 -> -1; 2..129 -> start + (byte - 2) sectors;
//           130..255 -> start + (byte - 130) * 2^20 sectors.
//   byte 1: bit 0 set -> a block that begins past the input comes back empty (a device that
//           went away), clear -> zeros (past the device's end); bits 1-2 pick the start
//           sector: 3, 81,920, 2^32 + 7 or 2^53 - 2^40.
//
// Checked: the walk's result equals an independent byte-level model of the walk; it reads
// never before the start, in rising order, and one block per step unless a movi list of
// unwritten size was measured by its content; the length is at least one sector unless the
// start is at or past a known end; with a known end the file never reaches past it, and
// (without content measured, which the end can change) the cut result is the uncut one
// clipped there. The sector test is
// compared with a direct byte comparison at positions around every sector start.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "carve/AviCarver.h"
#include "disk/Geometry.h"

namespace {

using vantrel::AviMeasure;
using vantrel::ByteBuffer;
using vantrel::kBlockBytes;
using vantrel::kSectorBytes;

constexpr std::array<std::int64_t, 4> kStartSectors = {3, 81'920, (std::int64_t{1} << 32) + 7,
                                                       (std::int64_t{1} << 53) - (std::int64_t{1} << 40)};

struct FakeVolume {
    std::span<const std::uint8_t> bytes;  // from the hit's first byte
    std::int64_t startSector = 0;
    bool emptyPastInput = false;

    std::int64_t inputSectors() const {
        return static_cast<std::int64_t>((bytes.size() + kSectorBytes - 1) / kSectorBytes);
    }
    // Whether a block whose first sector is relativeSector delivers anything at all.
    bool blockDelivers(std::int64_t relativeSector) const {
        return !emptyPastInput || relativeSector < inputSectors();
    }
    // Byte at a position counted from the hit's first byte; zero past the input.
    std::uint8_t byteAt(std::int64_t position) const {
        if (position < 0 || static_cast<std::uint64_t>(position) >= bytes.size()) return 0;
        return bytes[static_cast<std::size_t>(position)];
    }
    ByteBuffer readBlock(std::int64_t sector) const {
        const std::int64_t relative = sector - startSector;
        if (!blockDelivers(relative)) return ByteBuffer();
        std::vector<std::uint8_t> block(kBlockBytes, 0);
        const std::int64_t firstByte = relative * kSectorBytes;
        if (firstByte >= 0 && static_cast<std::uint64_t>(firstByte) < bytes.size()) {
            const auto from = bytes.subspan(static_cast<std::size_t>(firstByte));
            std::copy_n(from.begin(), std::min(from.size(), kBlockBytes), block.begin());
        }
        return ByteBuffer(std::move(block));
    }
};

// The walk as the carver's contract states it, on bytes rather than hex text: ids "LIST",
// "JUNK", "idx1" and, for a walk that began at a first part (form type "AVI "), "RIFF"
// followed by form "AVIX" at id + 8; unsigned 32-bit sizes; after an odd size the id is
// looked for one byte further when it is not at the unpadded place; the walk ends at another
// id or a size below 8. A "LIST" of type "movi" whose size is 0, 0xFFFFFFFF or reaches past a
// known end is measured by its content (modelContentEnd). Bytes are only seen through the
// block that holds the unpadded id's first byte, so an empty block hides both places.
struct ModelWalk {
    AviMeasure measure;
    bool measuredByContent = false;  // some list was: its reads are not one per step
};

// Where a movi list of unwritten size ends, by its content from contentFirst (relative to
// the hit), as the content walk reads it: 16-sector blocks from the sector of the byte it
// needs next, a header that straddles a block's end completed from the next block, and an
// empty block ending the list where the walk stands.
std::int64_t modelContentEnd(const FakeVolume& volume, std::int64_t contentFirst, std::int64_t endBytes) {
    const std::int64_t blockBytes = static_cast<std::int64_t>(kBlockBytes);
    std::int64_t blockFirst = -1;  // relative byte of the block held, -1 none
    const auto headerVisible = [&](std::int64_t at) {
        const bool inBlock = blockFirst >= 0 && at >= blockFirst && at < blockFirst + blockBytes;
        if (inBlock && at + 8 <= blockFirst + blockBytes) return true;
        const std::int64_t nextSector = inBlock ? (blockFirst + blockBytes) / kSectorBytes : at / kSectorBytes;
        if (!volume.blockDelivers(nextSector)) return false;
        blockFirst = nextSector * kSectorBytes;
        return true;
    };
    const auto digit = [&](std::int64_t at) { return volume.byteAt(at) >= '0' && volume.byteAt(at) <= '9'; };
    const auto is = [&](std::int64_t at, const char* text) {
        for (int i = 0; i < 4; ++i)
            if (volume.byteAt(at + i) != static_cast<std::uint8_t>(text[i])) return false;
        return true;
    };
    const auto belongs = [&](std::int64_t at) {
        const char a = static_cast<char>(volume.byteAt(at + 2));
        const char b = static_cast<char>(volume.byteAt(at + 3));
        if (digit(at) && digit(at + 1))
            return (a == 'd' && (b == 'c' || b == 'b')) || (a == 'w' && b == 'b') || (a == 'p' && b == 'c') ||
                   (a == 't' && b == 'x');
        return (volume.byteAt(at) == 'i' && volume.byteAt(at + 1) == 'x') || is(at, "JUNK") || is(at, "LIST");
    };
    std::int64_t at = contentFirst;
    for (;;) {
        if (endBytes >= 0 && at + 8 > endBytes) return at;
        if (!headerVisible(at)) return at;
        std::uint64_t size = 0;
        for (int i = 3; i >= 0; --i) size = (size << 8) | volume.byteAt(at + 4 + i);
        if (!belongs(at) || size == 0xFFFFFFFFu) return at;
        if (endBytes >= 0 && at + 8 + static_cast<std::int64_t>(size) > endBytes) return at;
        at += 8 + static_cast<std::int64_t>(size) + static_cast<std::int64_t>(size % 2);
    }
}

ModelWalk modelWalk(const FakeVolume& volume, std::int64_t totalSectors) {
    const auto matches = [&](std::int64_t at, const char* text) {
        for (int i = 0; i < 4; ++i)
            if (volume.byteAt(at + i) != static_cast<std::uint8_t>(text[i])) return false;
        return true;
    };
    const auto sizeAt = [&](std::int64_t at) {
        std::uint64_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | volume.byteAt(at + i);
        return static_cast<std::int64_t>(value);
    };
    const bool followsContinuations = volume.blockDelivers(0) && matches(8, "AVI ");
    const auto walkedId = [&](std::int64_t idAt) {
        return matches(idAt, "LIST") || matches(idAt, "JUNK") || matches(idAt, "idx1") ||
               (followsContinuations && matches(idAt, "RIFF") && matches(idAt + 8, "AVIX"));
    };
    // The volume's end, from the hit's first byte; -1 when not known.
    const std::int64_t endBytes = totalSectors > 0 ? (totalSectors - volume.startSector) * kSectorBytes : -1;

    ModelWalk walk;
    std::int64_t offset = 8;
    std::int64_t size = 0;
    std::int32_t steps = 0;
    for (;;) {
        const std::int64_t stepped = size;
        offset += stepped + 8;
        ++steps;
        const bool visible = volume.blockDelivers((offset - 4) / kSectorBytes);
        bool walked = visible && walkedId(offset - 4);
        if (visible && !walked && stepped % 2 == 1 && walkedId(offset - 3)) {
            walked = true;
            offset += 1;
        }
        if (!walked) break;
        size = sizeAt(offset);
        const std::int64_t idAt = offset - 4;
        const bool unwritten = size == 0 || size == 0xFFFFFFFF || (endBytes >= 0 && idAt + 8 + size > endBytes);
        if (matches(idAt, "LIST") && matches(idAt + 8, "movi") && unwritten) {
            walk.measuredByContent = true;
            size = modelContentEnd(volume, idAt + 12, endBytes) - (idAt + 8);
        }
        if (size < 8) break;
    }
    walk.measure = {offset / kSectorBytes + 1, steps};
    if (totalSectors > 0)
        walk.measure.lengthSectors =
            std::min(walk.measure.lengthSectors, std::max<std::int64_t>(totalSectors - volume.startSector, 0));
    return walk;
}

std::int64_t chooseTotal(std::uint8_t choice, std::int64_t startSector) {
    if (choice == 0) return 0;
    if (choice == 1) return -1;
    if (choice < 130) return startSector + (choice - 2);
    return startSector + std::int64_t{choice - 130} * (std::int64_t{1} << 20);
}

void checkSectorTest(std::span<const std::uint8_t> bytes) {
    const auto expected = [&](std::int64_t p) {
        if (p < 0 || static_cast<std::uint64_t>(p) + 11 > bytes.size()) return false;
        const auto at = static_cast<std::size_t>(p);
        return std::memcmp(bytes.data() + at, "RIFF", 4) == 0 && std::memcmp(bytes.data() + at + 8, "AVI", 3) == 0;
    };
    const auto size = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t p = -kSectorBytes; p <= size + kSectorBytes; p += kSectorBytes) {
        for (const std::int64_t near : {p - 1, p, p + 1, size - 11, size - 10})
            FUZZ_CHECK(vantrel::isAviHeaderAt(bytes, near) == expected(near));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantrel::fuzz::InputCursor input(data, size);
    const std::uint8_t totalChoice = input.takeByte();
    const std::uint8_t sourceChoice = input.takeByte();

    FakeVolume volume;
    volume.bytes = input.rest();
    volume.startSector = kStartSectors[(sourceChoice >> 1) & 3];
    volume.emptyPastInput = (sourceChoice & 1) != 0;
    const std::int64_t totalSectors = chooseTotal(totalChoice, volume.startSector);

    std::vector<std::int64_t> sectorsRead;
    const auto readBlock = [&](std::int64_t sector) {
        sectorsRead.push_back(sector);
        return volume.readBlock(sector);
    };
    const AviMeasure cut = vantrel::walkAviChunks(volume.startSector, totalSectors, readBlock).measure;
    const std::vector<std::int64_t> cutReads = sectorsRead;
    sectorsRead.clear();
    const AviMeasure uncut = vantrel::walkAviChunks(volume.startSector, 0, readBlock).measure;

    // The model first: whether a list was measured by its content decides which reads to expect.
    const ModelWalk model = modelWalk(volume, totalSectors);
    const ModelWalk uncutModel = modelWalk(volume, 0);
    const bool plainWalks = !model.measuredByContent && !uncutModel.measuredByContent;

    // Never before the hit, in rising order. Without content measured: a block per step at
    // most, never the same one twice in a row (steps within a sector share their read), and
    // the end does not change the reads.
    FUZZ_CHECK(cut.steps >= 1);
    FUZZ_CHECK(!cutReads.empty());
    FUZZ_CHECK(cutReads.front() >= volume.startSector);
    FUZZ_CHECK(std::is_sorted(cutReads.begin(), cutReads.end()));
    if (plainWalks) {
        FUZZ_CHECK(cutReads.size() <= static_cast<std::size_t>(cut.steps));
        FUZZ_CHECK(std::adjacent_find(cutReads.begin(), cutReads.end()) == cutReads.end());
        FUZZ_CHECK(cutReads == sectorsRead);
        FUZZ_CHECK(cut.steps == uncut.steps);
    }

    // The length.
    FUZZ_CHECK(uncut.lengthSectors >= 1);
    const bool knownEnd = totalSectors > 0;
    if (!knownEnd) FUZZ_CHECK(cut.lengthSectors == uncut.lengthSectors);
    if (knownEnd) {
        FUZZ_CHECK(cut.lengthSectors >= 0);
        FUZZ_CHECK(volume.startSector + cut.lengthSectors <= std::max(totalSectors, volume.startSector + 1));
        if (plainWalks)
            FUZZ_CHECK(cut.lengthSectors ==
                       std::min(uncut.lengthSectors, std::max<std::int64_t>(totalSectors - volume.startSector, 0)));
        if (volume.startSector < totalSectors) FUZZ_CHECK(cut.lengthSectors >= 1);
    }
    // The last block read holds the size field the length ends at.
    if (plainWalks) FUZZ_CHECK(cutReads.back() - volume.startSector < uncut.lengthSectors);

    // The whole result against the model.
    FUZZ_CHECK(cut.steps == model.measure.steps);
    FUZZ_CHECK(cut.lengthSectors == model.measure.lengthSectors);
    FUZZ_CHECK(uncut.steps == uncutModel.measure.steps);
    FUZZ_CHECK(uncut.lengthSectors == uncutModel.measure.lengthSectors);

    checkSectorTest(volume.bytes);
    return 0;
}
