// The playable copy over arbitrary bytes taken for an AVI file.
//
// Input: byte 0 chooses the part limit (below 128: 1 GiB, so one part; else 512 + 64 * (byte
// - 128) bytes, so that small inputs get OpenDML parts); the rest is the file.
//
// Checked: reading never fails on any bytes; a file refused says why; a copy is written
// whole, exactly as long as planned, and is itself complete and consistent when read back
// (no fix left to make), with the same stream chunks, ids, sizes and bytes, in the same order.

#include <algorithm>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "playable/PlayableCopy.h"

namespace {

using vantrel::playable::ByteSink;
using vantrel::playable::ByteSource;
using vantrel::playable::PlayableCopy;
using vantrel::playable::PlayableOptions;

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::int64_t sizeBytes() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::size_t readAt(std::int64_t firstByte, std::span<std::uint8_t> into) override {
        FUZZ_CHECK(firstByte >= 0);
        if (firstByte >= sizeBytes() || into.empty()) return 0;
        const std::size_t count = std::min(into.size(), bytes_.size() - static_cast<std::size_t>(firstByte));
        std::memcpy(into.data(), bytes_.data() + firstByte, count);
        return count;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

class MemorySink final : public ByteSink {
public:
    bool write(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::string error() const override { return {}; }
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    PlayableOptions options;
    if (data[0] >= 128) options.partBytesLimit = 512 + 64 * (data[0] - 128);
    const std::span<const std::uint8_t> file(data + 1, size - 1);

    MemorySource source(file);
    PlayableCopy copy = PlayableCopy::read(source, options);
    if (copy.refused()) {
        FUZZ_CHECK(!copy.refusal().empty());
        return 0;
    }
    if (!copy.needsCopy()) return 0;
    MemorySink sink;
    FUZZ_CHECK(copy.write(source, sink).empty());
    FUZZ_CHECK(static_cast<std::int64_t>(sink.bytes_.size()) == copy.copyBytes());

    MemorySource written(sink.bytes_);
    const PlayableCopy again = PlayableCopy::read(written, options);
    FUZZ_CHECK(!again.refused());
    FUZZ_CHECK(again.fixes().empty());
    FUZZ_CHECK(again.videoFrames() == copy.videoFrames());
    const auto& before = copy.structure().chunks;
    const auto& after = again.structure().chunks;
    FUZZ_CHECK(before.size() == after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        FUZZ_CHECK(before[i].id() == after[i].id());
        FUZZ_CHECK(before[i].sizeBytes == after[i].sizeBytes);
        FUZZ_CHECK(std::equal(file.begin() + before[i].headerByte,
                              file.begin() + before[i].headerByte + 8 + before[i].sizeBytes,
                              sink.bytes_.begin() + after[i].headerByte));
    }
    return 0;
}
