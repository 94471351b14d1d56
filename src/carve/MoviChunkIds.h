#pragma once
// The chunk ids that belong inside a "movi" list: stream chunks "NNdc", "NNdb" (video),
// "NNwb" (sound), "NNpc" (palette change) and "NNtx" (text), where NN are two decimal digits;
// index chunks "ix" followed by any two characters; "JUNK"; and nested "LIST" chunks (record
// lists), which are stepped over whole. Anything else inside a movi list means the bytes
// there are not the file's own.

#include <cstdint>
#include <cstring>

namespace vantrel {

inline bool isDecimalDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// id points at four bytes.
inline bool isVideoChunkId(const std::uint8_t* id) {
    return isDecimalDigit(id[0]) && isDecimalDigit(id[1]) && id[2] == 'd' && (id[3] == 'c' || id[3] == 'b');
}

inline bool isMoviChunkId(const std::uint8_t* id) {
    if (isDecimalDigit(id[0]) && isDecimalDigit(id[1])) {
        const char a = static_cast<char>(id[2]);
        const char b = static_cast<char>(id[3]);
        return (a == 'd' && (b == 'c' || b == 'b')) || (a == 'w' && b == 'b') || (a == 'p' && b == 'c') ||
               (a == 't' && b == 'x');
    }
    if (id[0] == 'i' && id[1] == 'x') return true;
    return std::memcmp(id, "JUNK", 4) == 0 || std::memcmp(id, "LIST", 4) == 0;
}

}  // namespace vantrel
