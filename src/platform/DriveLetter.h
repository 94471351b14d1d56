#pragma once
// The letter of a volume, the one way a drive is named above the device table: "E" for the
// volume "\\.\E:". Upper case always; empty when no drive is chosen. Made from a char or a
// text ("e", "E", "E:"), so the letters users type and the letters tables hold compare alike.

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace vantrel {

class DriveLetter {
public:
    constexpr DriveLetter() = default;
    // 'a'-'z' or 'A'-'Z'; anything else makes an empty letter.
    constexpr DriveLetter(char letter) : letter_(upperCase(letter)) {}  // NOLINT: a char is a letter
    // "E", "e", "E:" or "e:"; anything else makes an empty letter.
    constexpr DriveLetter(std::string_view text) : letter_(parsed(text)) {}  // NOLINT: so is its text
    constexpr DriveLetter(const char* text) : DriveLetter(std::string_view(text)) {}  // NOLINT

    // The letter of a text a user gave, or nothing when it names no letter.
    static constexpr std::optional<DriveLetter> parse(std::string_view text) {
        const DriveLetter letter(text);
        if (letter.empty()) return std::nullopt;
        return letter;
    }

    constexpr bool empty() const { return letter_ == 0; }
    constexpr char value() const { return letter_; }
    // "E"; "" when empty.
    std::string text() const { return empty() ? std::string() : std::string(1, letter_); }
    // "E:", as drives are shown to users; "" when empty.
    std::string withColon() const { return empty() ? std::string() : std::string{letter_, ':'}; }

    friend constexpr bool operator==(DriveLetter a, DriveLetter b) { return a.letter_ == b.letter_; }
    friend std::ostream& operator<<(std::ostream& out, DriveLetter letter) { return out << letter.text(); }

private:
    static constexpr char upperCase(char c) {
        if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') return c;
        return 0;
    }
    static constexpr char parsed(std::string_view text) {
        if (text.size() == 2 && text[1] == ':') text.remove_suffix(1);
        return text.size() == 1 ? upperCase(text[0]) : 0;
    }

    char letter_ = 0;
};

}  // namespace vantrel
