#pragma once
// What every fuzz target shares: a check that stops the run at the first broken invariant
// with a line saying which one, and a cursor that takes the control bytes off the front of
// an input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::fuzz {

// A broken invariant is a finding: say which, then trap so that libFuzzer saves the input
// and prints the stack.
[[noreturn]] inline void invariantBroken(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "\n*** invariant broken at %s:%d: %s\n", file, line, condition);
    std::fflush(stderr);
    __builtin_trap();
}

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::vantrel::fuzz::invariantBroken(#condition, __FILE__, __LINE__))

// Whether a finding already reported and not yet mended is to be let through, so that a
// run can go on looking for others: VANTREL_FUZZ_KNOWN holds a comma-separated list of
// finding names (each target says which it knows). Unset, every check holds at full strength.
inline bool knownFindingTolerated(std::string_view name) {
    const char* list = std::getenv("VANTREL_FUZZ_KNOWN");
    if (list == nullptr) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == name) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// Control bytes first, payload after. Reading past the end gives zeros, so every input,
// however short, means something.
class InputCursor {
public:
    InputCursor(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    std::uint8_t takeByte() {
        if (position_ >= bytes_.size()) return 0;
        return bytes_[position_++];
    }

    // Little-endian, byteCount at most 8.
    std::uint64_t takeLittleEndian(std::size_t byteCount) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < byteCount; ++i) value |= std::uint64_t{takeByte()} << (8 * i);
        return value;
    }

    std::span<const std::uint8_t> rest() const {
        return position_ < bytes_.size() ? bytes_.subspan(position_) : std::span<const std::uint8_t>();
    }

    std::string restAsText() const {
        const auto r = rest();
        return std::string(r.begin(), r.end());
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace vantrel::fuzz
