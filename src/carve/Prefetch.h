#pragma once
// A hint to bring a byte's cache line in before it is needed; no effect on results.

#include <cstdint>
#include <span>

namespace vantrel {

#if defined(__GNUC__) || defined(__clang__)
inline void prefetchForRead(std::span<const std::uint8_t> bytes, std::int64_t position) {
    if (position >= 0 && static_cast<std::uint64_t>(position) < bytes.size()) __builtin_prefetch(bytes.data() + position, 0, 0);
}
#else
inline void prefetchForRead(std::span<const std::uint8_t>, std::int64_t) {}
#endif

}  // namespace vantrel
