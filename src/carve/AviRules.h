#pragma once
// The facts of the RIFF/AVI format that every walk over a file's chunks shares.

#include <cstdint>

namespace vantrel {

// A chunk's header: its id, then its size, each four bytes.
inline constexpr std::int64_t kChunkHeaderBytes = 8;
// The size a recorder writes into a list it opened and never closed.
inline constexpr std::uint32_t kUnwrittenSize = 0xFFFFFFFFu;

}  // namespace vantrel
