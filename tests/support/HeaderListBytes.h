#pragma once
// Hand-made pieces of an AVI header list ("LIST" "hdrl"): chunks, lists, the main header, a
// stream header and a video format, as the bytes a camera writes.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vantrel::testing {

using Bytes = std::vector<std::uint8_t>;

inline void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline Bytes chunk(const std::string& id, const Bytes& data) {
    Bytes out(8);
    std::memcpy(out.data(), id.data(), 4);
    putLe32(out, 4, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 == 1) out.push_back(0);
    return out;
}

inline Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes list(const std::string& type, const std::vector<Bytes>& chunks) {
    Bytes data(type.begin(), type.end());
    const Bytes content = concat(chunks);
    data.insert(data.end(), content.begin(), content.end());
    return chunk("LIST", data);
}

inline Bytes mainHeader(std::uint32_t width, std::uint32_t height) {
    Bytes data(56, 0);
    putLe32(data, 32, width);
    putLe32(data, 36, height);
    return chunk("avih", data);
}

inline Bytes streamHeader(const std::string& type, const char* handler, std::uint32_t scale, std::uint32_t rate) {
    Bytes data(56, 0);
    std::memcpy(data.data(), type.data(), 4);
    if (handler != nullptr) std::memcpy(data.data() + 4, handler, 4);
    putLe32(data, 20, scale);
    putLe32(data, 24, rate);
    return chunk("strh", data);
}

inline Bytes bitmapFormat(const char* compression) {
    Bytes data(40, 0);
    putLe32(data, 0, 40);
    if (compression != nullptr) std::memcpy(data.data() + 16, compression, 4);
    return chunk("strf", data);
}

}  // namespace vantrel::testing
