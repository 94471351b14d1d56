// Where the scan's time goes besides reading: one chunk copied into the chunk buffer (what a
// read from the page cache costs) against the same copy followed by the sector tests, the way
// the scan loop runs them, and two variants of that loop that keep the tested bytes in cache.
// Compare bytes_per_second of each with CopyChunk: the scan can reach the reading speed only
// as far as its loop adds nothing to the copy.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "carve/AviCarver.h"
#include "disk/Geometry.h"
#include "session/ThrottledPump.h"

namespace {

using namespace vantrel;

const std::vector<std::uint8_t>& sourceChunk() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(kChunkBytes);
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
            const std::uint64_t word = random();
            std::memcpy(b.data() + i, &word, 8);
        }
        return b;
    }();
    return bytes;
}

std::vector<std::uint8_t>& chunkBuffer() {
    static std::vector<std::uint8_t> bytes(kChunkBytes);
    return bytes;
}

// The sector loop of the scan: a pump call and a header test per sector.
std::int64_t testSectors(std::span<const std::uint8_t> chunk, std::int64_t firstByte, std::int64_t endByte,
                         ThrottledPump& pump) {
    std::int64_t hits = 0;
    for (std::int64_t p = firstByte; p < endByte; p += kSectorBytes) {
        pump.pump();
        hits += isAviHeaderAt(chunk, p) ? 1 : 0;
    }
    return hits;
}

void CopyChunk(benchmark::State& state) {
    auto& buffer = chunkBuffer();
    for (auto _ : state) {
        std::memcpy(buffer.data(), sourceChunk().data(), kChunkBytes);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kChunkBytes));
}

void CopyThenTestSectors(benchmark::State& state) {
    auto& buffer = chunkBuffer();
    ThrottledPump pump([] {});
    for (auto _ : state) {
        std::memcpy(buffer.data(), sourceChunk().data(), kChunkBytes);
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(testSectors(buffer, 0, static_cast<std::int64_t>(kChunkBytes), pump));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kChunkBytes));
}

// The same loop asking the processor for the line of a sector a few sectors ahead, so that
// the test does not wait for memory sector after sector.
void CopyThenTestSectorsPrefetched(benchmark::State& state) {
    auto& buffer = chunkBuffer();
    ThrottledPump pump([] {});
    constexpr std::int64_t kAheadBytes = 16 * kSectorBytes;
    for (auto _ : state) {
        std::memcpy(buffer.data(), sourceChunk().data(), kChunkBytes);
        benchmark::ClobberMemory();
        std::int64_t hits = 0;
        const std::span<const std::uint8_t> chunk(buffer);
        for (std::int64_t p = 0; p < static_cast<std::int64_t>(kChunkBytes); p += kSectorBytes) {
            if (p + kAheadBytes < static_cast<std::int64_t>(kChunkBytes)) __builtin_prefetch(buffer.data() + p + kAheadBytes);
            pump.pump();
            hits += isAviHeaderAt(chunk, p) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kChunkBytes));
}

// The chunk filled in pieces, each tested while it is still in cache.
void CopyInPiecesTestingEach(benchmark::State& state) {
    auto& buffer = chunkBuffer();
    ThrottledPump pump([] {});
    const auto pieceBytes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::int64_t hits = 0;
        for (std::size_t first = 0; first < kChunkBytes; first += pieceBytes) {
            const std::size_t length = std::min(pieceBytes, kChunkBytes - first);
            std::memcpy(buffer.data() + first, sourceChunk().data() + first, length);
            benchmark::ClobberMemory();
            hits += testSectors(buffer, static_cast<std::int64_t>(first), static_cast<std::int64_t>(first + length), pump);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kChunkBytes));
}

BENCHMARK(CopyChunk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CopyThenTestSectors)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CopyThenTestSectorsPrefetched)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CopyInPiecesTestingEach)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
