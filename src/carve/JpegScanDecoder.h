#pragma once
// The entropy-coded data of a baseline JPEG frame, decoded code by code (no dequantisation, no
// inverse transform): enough to tell whether some bytes go on with a frame. A motion-JPEG frame
// longer than a cluster may leave one of its clusters alone between another file's, with no
// chunk header to place it; its bytes still carry on the frame's Huffman codes, and only the
// right cluster goes on decoding to the frame's end, where its count of MCUs and its end
// marker must fall exactly where the frame's chunk ends. A wrong cluster breaks the codes
// within a short distance: an unused code, a run of coefficients past the block's 64, a DC
// value no 8-bit picture holds, or a marker in the middle of the data.
//
// The decoder is resumable: it decodes whole MCUs from the bytes it is given and, when an MCU
// runs past them, goes back to that MCU's start, so that a copy of it can be fed the bytes of
// each candidate cluster in turn.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantrel {

struct JpegHuffmanTable {
    // Canonical decoding: the largest code of each length (-1: none) and where the symbols of
    // that length begin in values.
    std::array<std::int32_t, 17> maxCode{};
    std::array<std::int32_t, 17> firstIndex{};
    std::array<std::int32_t, 17> firstCode{};
    std::vector<std::uint8_t> values;
    // Codes of at most kFastBits bits, looked up at once: (length << 8 | symbol), 0 for none.
    static constexpr int kFastBits = 9;
    std::array<std::uint16_t, 1 << kFastBits> fast{};
    bool defined = false;
};

// What a frame's header up to its start of scan says about the scan's coded data.
struct JpegScanLayout {
    struct Component {
        int horizontal = 1;  // blocks of it in an MCU, across and down
        int vertical = 1;
        int dcTable = 0;
        int acTable = 0;
        int dcQuantizer = 0;  // the DC step of its quantisation table; 0 when no table was given
    };
    int widthPixels = 0;
    int heightPixels = 0;
    std::vector<Component> components;  // in scan order
    std::int64_t mcuCount = 0;
    int restartIntervalMcus = 0;  // 0: no restart markers
    std::array<JpegHuffmanTable, 4> dcTables;
    std::array<JpegHuffmanTable, 4> acTables;
    std::int64_t entropyFirstByte = 0;  // from the frame's first byte (its start marker)
};

// The layout of a frame whose bytes begin with its start marker (FF D8): baseline or extended
// sequential Huffman coding, 8-bit samples, one scan holding every component. A scan whose
// table 0 or 1 was never defined uses the standard tables, as motion-JPEG frames without their
// own tables do. Nothing when the frame is of another kind or its header is cut or malformed.
std::optional<JpegScanLayout> readJpegScanLayout(std::span<const std::uint8_t> frame);

class JpegScanDecoder {
public:
    enum class Outcome {
        needsMore,  // every MCU that fits in the bytes given decoded; the frame goes on after them
        broken,     // the bytes are not this frame's coded data
        ended,      // the last MCU decoded and the end marker followed
    };

    // The layout must outlive the decoder and its copies.
    explicit JpegScanDecoder(const JpegScanLayout& layout);

    // Decodes on over bytes, the frame's bytes from its byte bytesFirst on (at or before
    // nextByte(), and reaching at least to it). frameEndsWithin: the frame's last byte lies
    // in them, so running out of bytes breaks it. Work is linear in the bytes given.
    Outcome decode(std::span<const std::uint8_t> bytes, std::int64_t bytesFirst, bool frameEndsWithin);

    // The frame's first byte the decoding has not taken in yet: the next bytes given start at
    // or before it.
    std::int64_t nextByte() const { return state_.nextByte; }
    std::int64_t mcusDecoded() const { return state_.mcus; }
    // Just past the end marker, once ended.
    std::int64_t endByte() const { return endByte_; }

private:
    struct State {
        std::uint64_t bits = 0;  // the low bitCount bits are the next to decode
        int bitCount = 0;
        std::int64_t nextByte = 0;
        std::int64_t mcus = 0;
        std::int64_t restarts = 0;
        std::array<std::int32_t, 4> dcPredictors{};
    };
    enum class Step { done, needsMore, broken };
    struct Bits {
        std::uint64_t bits;
        int count;
        std::int64_t next;
    };
    Step fill(Bits& b, int wanted);
    Step takeBits(Bits& b, int count, std::uint32_t& value);
    Step decodeSymbol(Bits& b, const JpegHuffmanTable& table, int& symbol);
    Step decodeLongSymbol(Bits& b, const JpegHuffmanTable& table, int& symbol);
    Step decodeBlock(Bits& b, std::size_t component);
    Step decodeMcu();
    Step expectMarker(std::uint8_t marker);
    Step stopShort() const;

    const JpegScanLayout* layout_;
    State state_;
    std::int64_t endByte_ = -1;
    bool broken_ = false;
    // The bytes of the call under way.
    std::span<const std::uint8_t> bytes_;
    std::int64_t bytesFirst_ = 0;
    bool frameEndsWithin_ = false;
    bool stoppedAtMarker_ = false;
};

}  // namespace vantrel
