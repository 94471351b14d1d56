/*
 * Parses a frame's header into a JpegScanLayout, then walks the scan's Huffman codes against that
 * layout without rebuilding a picture. readJpegScanLayout must succeed first, since a decoder
 * keeps a pointer to its result. decode() then repeats one step at a time, an MCU, a restart
 * marker or the end marker, and a step that runs out of bytes is undone whole by restoring state_.
 * Beneath it, fill() loads bytes into a 64-bit buffer that decodeSymbol() and takeBits() draw
 * from, and stopShort() turns a shortage into either a request for more bytes or a final failure.
 */
#include "carve/JpegScanDecoder.h"

#include <algorithm>
#include <cstdlib>

namespace vantrel {

namespace {

// The typical tables of the JPEG standard (its annex K), which motion-JPEG frames without a
// table segment of their own are coded with.
constexpr std::array<std::uint8_t, 16> kStandardDcLuminanceCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// Entry i counts the codes of i + 1 bits, so here three codes have 2 bits and one code each has 3
// to 11 bits. The counts add up to the 12 values below.
constexpr std::array<std::uint8_t, 16> kStandardDcChrominanceCounts = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
// A DC symbol is the bit size of the difference that follows it. Both DC tables share these values
// and differ only in their code lengths.
constexpr std::array<std::uint8_t, 12> kStandardDcValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::array<std::uint8_t, 16> kStandardAcLuminanceCounts = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
// decodeBlock reads an AC symbol as two halves: the high four bits are a run of zero coefficients,
// the low four the size of the value after it. The order matters, as buildTable hands out codes in
// sequence.
constexpr std::array<std::uint8_t, 162> kStandardAcLuminanceValues = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr std::array<std::uint8_t, 16> kStandardAcChrominanceCounts = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr std::array<std::uint8_t, 162> kStandardAcChrominanceValues = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Largest DC coefficient of a block of 8-bit samples: an eighth of the sum of its 64 samples,
// each shifted to -128..127.
constexpr std::int32_t kMostDcCoefficient = 1024;
// Coefficient sizes (bits) that 8-bit samples can give.
constexpr int kMostDcSize = 11;
// Also sets how many bits the quick path of decodeBlock wants at hand: 9 for the code plus 10 for
// the value, 19 in all.
constexpr int kMostAcSize = 10;
// Blocks an MCU may hold (the standard's own bound).
constexpr int kMostBlocksPerMcu = 10;

// Big-endian, as JPEG stores its 16-bit fields. There is no bounds check, so callers make sure
// that at + 1 lies inside bytes.
int be16(std::span<const std::uint8_t> bytes, std::size_t at) { return bytes[at] << 8 | bytes[at + 1]; }

// Gives out canonical codes: consecutive within a length, then doubled when moving to the next.
// With counts 0, 1, 5 the 2-bit code is 00, and the 3-bit codes run from 010 to 110, so
// firstCode[3] is 2, firstIndex[3] is 1 and maxCode[3] is 6.
bool buildTable(std::span<const std::uint8_t> counts, std::span<const std::uint8_t> values, JpegHuffmanTable& table) {
    // Clearing first drops any earlier definition of the slot and leaves defined false if the
    // counts are rejected halfway.
    table = JpegHuffmanTable{};
    std::int32_t code = 0;
    std::size_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = counts[static_cast<std::size_t>(length - 1)];
        table.firstCode[static_cast<std::size_t>(length)] = code;
        table.firstIndex[static_cast<std::size_t>(length)] = static_cast<std::int32_t>(k);
        for (int i = 0; i < count; ++i, ++code, ++k) {
            // A length of n bits has room for codes below 1 << n: three codes of 1 bit fail at the
            // third, where code is 2. The check also keeps the index into fast within bounds.
            if (k >= values.size() || code >= (1 << length)) return false;  // more codes than the length holds
            if (length <= JpegHuffmanTable::kFastBits) {
                const int shift = JpegHuffmanTable::kFastBits - length;
                // Every 9-bit pattern that starts with the code gets the same entry, whatever bits
                // follow. The 2-bit code 00 fills entries 0 to 127. As length is at least 1, a
                // filled entry is never 0, which leaves 0 free to mean no short code.
                for (int fill = 0; fill < (1 << shift); ++fill)
                    table.fast[static_cast<std::size_t>(code << shift | fill)] =
                        static_cast<std::uint16_t>(length << 8 | values[k]);
            }
        }
        // With no codes of this length, -1 makes the comparison in decodeLongSymbol fail, because
        // a code is never negative.
        table.maxCode[static_cast<std::size_t>(length)] = count > 0 ? code - 1 : -1;
        code <<= 1;
    }
    // Only the values that received a code are kept, so an index worked out from firstIndex stays
    // inside the vector.
    table.values.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k));
    table.defined = true;
    return true;
}

}  // namespace

// Walks the segments from marker to marker and returns at the start of scan, once the tables and
// components gathered so far can be joined. A header that ends before that point gives nothing.
std::optional<JpegScanLayout> readJpegScanLayout(std::span<const std::uint8_t> frame) {
    if (frame.size() < 4 || frame[0] != 0xFF || frame[1] != 0xD8) return std::nullopt;
    JpegScanLayout layout;
    // Held by slot until the scan starts, since quantisation tables may come before or after the
    // frame header that refers to them.
    std::array<int, 4> dcQuantizers{};
    struct FrameComponent {
        int id, horizontal, vertical, quantTable;
    };
    std::vector<FrameComponent> frameComponents;
    std::size_t at = 2;
    while (true) {
        // Fill bytes (FF) may stand before a marker.
        while (at + 1 < frame.size() && frame[at] == 0xFF && frame[at + 1] == 0xFF) ++at;
        // Four bytes are needed: the marker's two and the two of the length behind it.
        if (at + 4 > frame.size() || frame[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = frame[at + 1];
        // These carry no length field, so reading one would take unrelated bytes for a segment
        // size.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a segment
            at += 2;
            continue;
        }
        // A second start marker, or an end marker before any scan, means there is no coded data to
        // describe.
        if (marker == 0xD8 || marker == 0xD9) return std::nullopt;
        const auto length = static_cast<std::size_t>(be16(frame, at + 2));
        // The length counts its own two bytes. Anything below 2 would make length - 2 wrap round
        // to a huge unsigned size.
        if (length < 2 || at + 2 + length > frame.size()) return std::nullopt;
        const std::span<const std::uint8_t> segment = frame.subspan(at + 4, length - 2);
        const std::size_t next = at + 2 + length;
        if (marker == 0xC0 || marker == 0xC1) {
            // A second frame header is refused too, as its components would be added to those of
            // the first.
            if (segment.size() < 6 || segment[0] != 8 || !frameComponents.empty()) return std::nullopt;
            layout.heightPixels = be16(segment, 1);
            layout.widthPixels = be16(segment, 3);
            const std::size_t count = segment[5];
            if (layout.heightPixels == 0 || layout.widthPixels == 0 || count == 0 || count > 4 ||
                segment.size() < 6 + 3 * count)
                return std::nullopt;
            for (std::size_t c = 0; c < count; ++c) {
                // One byte holds both factors: 0x21 gives 2 blocks across and 1 down.
                const std::uint8_t sampling = segment[7 + 3 * c];
                const FrameComponent component{segment[6 + 3 * c], sampling >> 4, sampling & 15, segment[8 + 3 * c]};
                if (component.horizontal < 1 || component.horizontal > 4 || component.vertical < 1 ||
                    component.vertical > 4 || component.quantTable > 3)
                    return std::nullopt;
                frameComponents.push_back(component);
            }
        } else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            return std::nullopt;  // progressive, lossless, hierarchical or arithmetic coding
        } else if (marker == 0xC4) {
            // One segment may define several tables back to back, each a class and slot byte, 16
            // counts and then as many values as the counts add up to.
            for (std::size_t p = 0; p < segment.size();) {
                if (p + 17 > segment.size()) return std::nullopt;
                const int tableClass = segment[p] >> 4;
                const int slot = segment[p] & 15;
                if (tableClass > 1 || slot > 3) return std::nullopt;
                const std::span<const std::uint8_t> counts = segment.subspan(p + 1, 16);
                std::size_t total = 0;
                for (const std::uint8_t c : counts) total += c;
                // A symbol is one byte, so more than 256 values cannot be distinct. The second
                // test keeps the values inside the segment.
                if (total > 256 || p + 17 + total > segment.size()) return std::nullopt;
                JpegHuffmanTable& table = (tableClass == 0 ? layout.dcTables : layout.acTables)[static_cast<std::size_t>(slot)];
                if (!buildTable(counts, segment.subspan(p + 17, total), table)) return std::nullopt;
                p += 17 + total;
            }
        } else if (marker == 0xDB) {
            for (std::size_t p = 0; p < segment.size();) {
                const int precision = segment[p] >> 4;
                const int slot = segment[p] & 15;
                // Precision 0 stores the 64 steps as single bytes, precision 1 as 16-bit values,
                // so a table takes 65 or 129 bytes with its leading byte.
                const std::size_t valueBytes = precision == 0 ? 1 : 2;
                if (precision > 1 || slot > 3 || p + 1 + 64 * valueBytes > segment.size()) return std::nullopt;
                // The steps are stored in zigzag order, DC first. Only that one is kept, for the
                // range check in decodeBlock.
                dcQuantizers[static_cast<std::size_t>(slot)] = precision == 0 ? segment[p + 1] : be16(segment, p + 1);
                p += 1 + 64 * valueBytes;
            }
        } else if (marker == 0xDD) {
            if (segment.size() < 2) return std::nullopt;
            layout.restartIntervalMcus = be16(segment, 0);
        } else if (marker == 0xDA) {
            if (frameComponents.empty() || segment.empty()) return std::nullopt;
            const std::size_t count = segment[0];
            // One scan of every component: a frame of several scans holds each one's data apart.
            if (count != frameComponents.size() || segment.size() < 1 + 2 * count + 3) return std::nullopt;
            const std::size_t spectral = 1 + 2 * count;
            // The scan must cover coefficients 0 to 63 in a single pass at full precision, which
            // is what decodeBlock expects.
            if (segment[spectral] != 0 || segment[spectral + 1] != 63 || segment[spectral + 2] != 0) return std::nullopt;
            int mostHorizontal = 1;
            int mostVertical = 1;
            for (const FrameComponent& c : frameComponents) {
                mostHorizontal = std::max(mostHorizontal, c.horizontal);
                mostVertical = std::max(mostVertical, c.vertical);
            }
            int blocksPerMcu = 0;
            for (std::size_t s = 0; s < count; ++s) {
                const int id = segment[1 + 2 * s];
                const int tables = segment[2 + 2 * s];
                const FrameComponent* found = nullptr;
                for (const FrameComponent& c : frameComponents)
                    if (c.id == id) found = &c;
                if (!found) return std::nullopt;
                JpegScanLayout::Component component;
                // In a scan of one component an MCU is a single block, whatever sampling factors
                // the frame header gives.
                component.horizontal = count == 1 ? 1 : found->horizontal;
                component.vertical = count == 1 ? 1 : found->vertical;
                component.dcTable = tables >> 4;
                component.acTable = tables & 15;
                // Looked up only now, when every quantisation table ahead of the scan has been
                // read.
                component.dcQuantizer = dcQuantizers[static_cast<std::size_t>(found->quantTable)];
                if (component.dcTable > 3 || component.acTable > 3) return std::nullopt;
                blocksPerMcu += component.horizontal * component.vertical;
                layout.components.push_back(component);
            }
            if (blocksPerMcu > kMostBlocksPerMcu) return std::nullopt;
            for (const JpegScanLayout::Component& c : layout.components) {
                JpegHuffmanTable& dc = layout.dcTables[static_cast<std::size_t>(c.dcTable)];
                JpegHuffmanTable& ac = layout.acTables[static_cast<std::size_t>(c.acTable)];
                // Slot 0 falls back to the luminance table and slot 1 to the chrominance one.
                // Slots 2 and 3 have no standard table, so leaving them undefined rejects the
                // frame below.
                if (!dc.defined && c.dcTable <= 1)
                    buildTable(c.dcTable == 0 ? kStandardDcLuminanceCounts : kStandardDcChrominanceCounts,
                               kStandardDcValues, dc);
                if (!ac.defined && c.acTable <= 1)
                    buildTable(c.acTable == 0 ? kStandardAcLuminanceCounts : kStandardAcChrominanceCounts,
                               c.acTable == 0 ? std::span<const std::uint8_t>(kStandardAcLuminanceValues)
                                              : std::span<const std::uint8_t>(kStandardAcChrominanceValues),
                               ac);
                if (!dc.defined || !ac.defined) return std::nullopt;
            }
            if (count == 1) {
                // A single component's scan holds its own blocks, not the frame's MCUs.
                const FrameComponent& c = frameComponents.front();
                // The component's own size in samples, rounded up, and from it whole blocks: 641
                // columns of samples need 81 blocks across.
                const std::int64_t columns = (std::int64_t{layout.widthPixels} * c.horizontal + mostHorizontal - 1) / mostHorizontal;
                const std::int64_t rows = (std::int64_t{layout.heightPixels} * c.vertical + mostVertical - 1) / mostVertical;
                layout.mcuCount = ((columns + 7) / 8) * ((rows + 7) / 8);
            } else {
                // An MCU spans 8 * mostHorizontal by 8 * mostVertical pixels and partial ones at
                // the edges count whole. At 640 by 480 with factors of 2 and 2, that is 40 * 30 =
                // 1200 MCUs.
                layout.mcuCount = ((layout.widthPixels + 8 * mostHorizontal - 1) / (8 * mostHorizontal)) *
                                  std::int64_t{(layout.heightPixels + 8 * mostVertical - 1) / (8 * mostVertical)};
            }
            layout.entropyFirstByte = static_cast<std::int64_t>(next);
            return layout;
        }
        // Segments of other kinds, such as application data and comments, are stepped over by
        // their length.
        at = next;
    }
}

JpegScanDecoder::JpegScanDecoder(const JpegScanLayout& layout) : layout_(&layout) {
    state_.nextByte = layout.entropyFirstByte;
}

// Takes bytes in until wanted bits are there, the bytes given end or a marker stands next
// (stuffed FF 00 pairs are an FF of data).
inline JpegScanDecoder::Step JpegScanDecoder::fill(Bits& b, int wanted) {
    if (b.count >= wanted) return Step::done;
    const std::int64_t end = bytesFirst_ + static_cast<std::int64_t>(bytes_.size());
    // As many whole bytes as the buffer holds: one refill serves several codes.
    while (b.count <= 56) {
        const std::int64_t at = b.next;
        if (at >= end) {
            stoppedAtMarker_ = false;
            return Step::needsMore;
        }
        const std::uint8_t byte = bytes_[static_cast<std::size_t>(at - bytesFirst_)];
        if (byte == 0xFF) {
            // An FF at the very end could open a stuffed pair or a marker. It is left untaken, so
            // b.next still points at it and the next bytes given must include it.
            if (at + 1 >= end) {
                stoppedAtMarker_ = false;
                return Step::needsMore;
            }
            // The marker is not consumed: b.next stays on its FF, where expectMarker() looks for
            // it.
            if (bytes_[static_cast<std::size_t>(at + 1 - bytesFirst_)] != 0x00) {
                stoppedAtMarker_ = true;
                return Step::broken;
            }
            b.next += 2;
        } else {
            b.next += 1;
        }
        b.bits = b.bits << 8 | byte;
        b.count += 8;
    }
    return Step::done;
}

// What running short of bits means: past a marker or the frame's last byte the data is not the
// frame's; at the end of bytes that the frame goes on after, more are needed.
JpegScanDecoder::Step JpegScanDecoder::stopShort() const {
    return stoppedAtMarker_ || frameEndsWithin_ ? Step::broken : Step::needsMore;
}

// Takes the next count bits, first one highest. count must be at least 1, because a full buffer of
// 64 bits would otherwise be shifted by 64.
inline JpegScanDecoder::Step JpegScanDecoder::takeBits(Bits& b, int count, std::uint32_t& value) {
    if (b.count < count) {
        fill(b, count);
        if (b.count < count) return stopShort();
    }
    b.count -= count;
    // Bits already consumed stay above b.count in the buffer, so the mask has to remove them.
    value = static_cast<std::uint32_t>(b.bits >> b.count) & ((1u << count) - 1);
    return Step::done;
}

// Most codes are short: looked up at once, the rest bit by bit.
inline JpegScanDecoder::Step JpegScanDecoder::decodeSymbol(Bits& b, const JpegHuffmanTable& table, int& symbol) {
    // Fewer than 16 bits may remain near the end of the data and still hold a whole code, so a
    // short refill is no failure yet.
    if (b.count < 16) fill(b, 16);
    const int have = b.count;
    constexpr int fastBits = JpegHuffmanTable::kFastBits;
    if (have >= fastBits) {
        const std::uint16_t entry = table.fast[static_cast<std::size_t>(b.bits >> (have - fastBits)) & ((1u << fastBits) - 1)];
        if (entry != 0) {
            b.count -= entry >> 8;
            symbol = entry & 0xFF;
            return Step::done;
        }
    }
    return decodeLongSymbol(b, table, symbol);
}

// Serves codes longer than 9 bits, and short ones when fewer than 9 bits are left. Bits are
// consumed only on a match.
JpegScanDecoder::Step JpegScanDecoder::decodeLongSymbol(Bits& b, const JpegHuffmanTable& table, int& symbol) {
    const int have = b.count;
    std::int32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        if (length > have) return stopShort();
        code = code << 1 | static_cast<std::int32_t>((b.bits >> (have - length)) & 1);
        // No lower bound is needed: a code below firstCode would have matched at a shorter length.
        // With the counts 0, 1, 5, bits 100 fail at 1 and 2 bits, then 4 <= 6 matches at 3 bits,
        // giving index 1 + 4 - 2 = 3.
        if (code <= table.maxCode[static_cast<std::size_t>(length)]) {
            b.count -= length;
            symbol = table.values[static_cast<std::size_t>(table.firstIndex[static_cast<std::size_t>(length)] + code -
                                                           table.firstCode[static_cast<std::size_t>(length)])];
            return Step::done;
        }
    }
    return Step::broken;  // no code of the table
}

// Reads one DC difference, then AC codes until the block's 63 other positions are accounted for.
// AC values are consumed but not kept, since only their sizes and positions can show a mismatch.
inline JpegScanDecoder::Step JpegScanDecoder::decodeBlock(Bits& b, std::size_t component) {
    const JpegScanLayout::Component& c = layout_->components[component];
    int size = 0;
    if (const Step step = decodeSymbol(b, layout_->dcTables[static_cast<std::size_t>(c.dcTable)], size); step != Step::done)
        return step;
    if (size > kMostDcSize) return Step::broken;
    std::int32_t difference = 0;
    if (size > 0) {
        std::uint32_t raw = 0;
        if (const Step step = takeBits(b, size, raw); step != Step::done) return step;
        // A leading 0 bit marks a negative value. With size 3, raw 5 stays 5, while raw 2 becomes
        // 2 - 8 + 1 = -5.
        difference = raw < (1u << (size - 1)) ? static_cast<std::int32_t>(raw) - (1 << size) + 1 : static_cast<std::int32_t>(raw);
    }
    // Each DC value is coded as a difference from the same component's previous block, so the
    // predictor runs on across MCUs until a restart marker clears it.
    std::int32_t& predictor = state_.dcPredictors[component];
    predictor += difference;
    // A DC value that no block of 8-bit samples has: the codes were not this frame's.
    if (c.dcQuantizer > 0 && std::abs(predictor) * c.dcQuantizer > kMostDcCoefficient + c.dcQuantizer) return Step::broken;
    const JpegHuffmanTable& ac = layout_->acTables[static_cast<std::size_t>(c.acTable)];
    constexpr int fastBits = JpegHuffmanTable::kFastBits;
    for (int k = 1; k < 64;) {
        // The common case at once: a short code and its value bits, with the bits at hand.
        if (b.count < fastBits + kMostAcSize) fill(b, 64);
        // 19 bits cover the longest short code and the largest value allowed, so no further count
        // check is needed here. Otherwise the slower path below decides whether the data ran out.
        if (b.count >= fastBits + kMostAcSize) {
            const std::uint16_t entry =
                ac.fast[static_cast<std::size_t>(b.bits >> (b.count - fastBits)) & ((1u << fastBits) - 1)];
            const int acSize = entry & 15;
            // Size 0 stands for the end of the block or a run of 16 zeros, both handled below; an
            // entry of 0 means a longer or unused code.
            if (entry != 0 && acSize != 0) {
                // Symbol 0x23 at k = 1 skips two zeros to position 3, takes 3 value bits, and goes
                // on at 4.
                k += (entry >> 4) & 15;
                if (k > 63 || acSize > kMostAcSize) return Step::broken;
                b.count -= (entry >> 8) + acSize;
                ++k;
                continue;
            }
        }
        int symbol = 0;
        if (const Step step = decodeSymbol(b, ac, symbol); step != Step::done) return step;
        const int run = symbol >> 4;
        const int acSize = symbol & 15;
        if (acSize == 0) {
            if (run == 0) break;  // the rest of the block is zeros
            if (run != 15) return Step::broken;
            // Sixteen zeros with no value after them. From k = 48 this lands on 64 and completes
            // the block.
            k += 16;
            if (k > 64) return Step::broken;
            continue;
        }
        k += run;
        if (k > 63 || acSize > kMostAcSize) return Step::broken;
        std::uint32_t raw = 0;
        if (const Step step = takeBits(b, acSize, raw); step != Step::done) return step;
        ++k;
    }
    return Step::done;
}

// Blocks come in scan order, all of one component's before the next one's, and the first step that
// is not done ends the MCU.
JpegScanDecoder::Step JpegScanDecoder::decodeMcu() {
    // The bits in a local the compiler keeps in registers, back in the state at the end.
    Bits b{state_.bits, state_.bitCount, state_.nextByte};
    Step step = Step::done;
    for (std::size_t c = 0; c < layout_->components.size() && step == Step::done; ++c) {
        const int blocks = layout_->components[c].horizontal * layout_->components[c].vertical;
        for (int block = 0; block < blocks && step == Step::done; ++block) step = decodeBlock(b, c);
    }
    // Written back even when a step stopped short. decode() then restores its own copy, which also
    // undoes predictors that decodeBlock changed directly in state_.
    state_.bits = b.bits;
    state_.bitCount = b.count;
    state_.nextByte = b.next;
    return step;
}

// After the last MCU of an interval, or of the frame: the bits left in the last byte are fill,
// and the marker follows at once (after fill bytes FF, if any).
JpegScanDecoder::Step JpegScanDecoder::expectMarker(std::uint8_t marker) {
    // Fewer than 8 leftover bits are padding. fill() may have read ahead, so a whole byte still
    // buffered shows data beyond the last MCU.
    state_.bitCount -= state_.bitCount % 8;
    if (state_.bitCount > 0) return Step::broken;  // coded bytes before the marker that no MCU took
    const std::int64_t end = bytesFirst_ + static_cast<std::int64_t>(bytes_.size());
    std::int64_t at = state_.nextByte;
    while (true) {
        if (at + 1 >= end) return frameEndsWithin_ ? Step::broken : Step::needsMore;
        const std::uint8_t first = bytes_[static_cast<std::size_t>(at - bytesFirst_)];
        const std::uint8_t second = bytes_[static_cast<std::size_t>(at + 1 - bytesFirst_)];
        if (first != 0xFF) return Step::broken;
        if (second == 0xFF) {
            ++at;
            continue;
        }
        if (second != marker) return Step::broken;
        // Decoding resumes just past the two marker bytes, with bitCount already 0.
        state_.nextByte = at + 2;
        state_.bits = 0;
        return Step::done;
    }
}

// Keeps going until the frame ends, breaks or needs more bytes. Both ended and broken are final:
// later calls return the same outcome without looking at their bytes.
JpegScanDecoder::Outcome JpegScanDecoder::decode(std::span<const std::uint8_t> bytes, std::int64_t bytesFirst,
                                                 bool frameEndsWithin) {
    if (broken_) return Outcome::broken;
    if (endByte_ >= 0) return Outcome::ended;
    // Bytes before nextByte() need not be given again, even within an unfinished MCU, because the
    // bits already read from them are saved in state_.
    if (bytesFirst > state_.nextByte || bytesFirst + static_cast<std::int64_t>(bytes.size()) < state_.nextByte) {
        broken_ = true;  // bytes that leave a gap before the ones to decode next
        return Outcome::broken;
    }
    bytes_ = bytes;
    bytesFirst_ = bytesFirst;
    frameEndsWithin_ = frameEndsWithin;
    const std::int64_t interval = layout_->restartIntervalMcus;
    while (true) {
        // Taken before each step, so running out of bytes costs only that step and the MCUs
        // completed earlier in the call stay counted.
        const State before = state_;
        Step step;
        bool ends = false;
        // Tested before the restart interval, because an interval that ends with the frame is
        // followed by the end marker alone.
        if (state_.mcus == layout_->mcuCount) {
            step = expectMarker(0xD9);
            // With an interval of 4, MCU 4 calls for a marker while restarts is 0. Once it is
            // taken restarts is 1, so the same count of MCUs does not ask for it again.
            ends = true;
        } else if (interval > 0 && state_.mcus > 0 && state_.mcus % interval == 0 && state_.restarts < state_.mcus / interval) {
            // Restart markers cycle through D0 to D7: the eighth is D7, the ninth D0 again.
            step = expectMarker(static_cast<std::uint8_t>(0xD0 + state_.restarts % 8));
            if (step == Step::done) {
                ++state_.restarts;
                // DC prediction starts from zero after a restart marker, so old values would shift
                // every later block.
                state_.dcPredictors = {};
            }
        } else {
            step = decodeMcu();
            if (step == Step::done) ++state_.mcus;
        }
        if (step == Step::needsMore) {
            state_ = before;
            return Outcome::needsMore;
        }
        if (step == Step::broken) {
            broken_ = true;
            return Outcome::broken;
        }
        if (ends) {
            endByte_ = state_.nextByte;
            return Outcome::ended;
        }
    }
}

}  // namespace vantrel
