#pragma once
// Where each found file lies, as the lines the window's position view shows: two lines per
// entry, each the decimal text of a signed 64-bit number. Line 2i is entry i's start sector,
// line 2i + 1 its sector count.
//
// A scan of a hostile volume can find an entry at every sector, millions of them, so the
// lines are kept as numbers and their text is made when it is asked for.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace vantrel {

class PositionStore {
public:
    void clear() { numbers_.clear(); }
    void appendNumber(std::int64_t value) { numbers_.push_back(value); }
    // Line n becomes the decimal text of value; nothing for a line that does not exist.
    void setNumber(std::size_t lineNumber, std::int64_t value) {
        if (lineNumber < numbers_.size()) numbers_[lineNumber] = value;
    }
    // Line n as text, without a line end; "" for a line that does not exist.
    std::string lineAt(std::size_t lineNumber) const;
    // Line n as the number it was written as; nothing for a line that does not exist.
    // Inline: a listing of millions of entries asks for two lines of each.
    std::optional<std::int64_t> numberAt(std::size_t lineNumber) const {
        if (lineNumber >= numbers_.size()) return std::nullopt;
        return numbers_[lineNumber];
    }
    std::size_t lineCount() const { return numbers_.size(); }

private:
    std::deque<std::int64_t> numbers_;
};

}  // namespace vantrel
