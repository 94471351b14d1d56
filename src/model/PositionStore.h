#pragma once
// Where each found file lies, as text: two lines per entry, each the decimal text of a
// signed 64-bit number followed by CR LF. Line 2i is entry i's start sector, line 2i + 1 its
// sector count.
//
// A scan of a hostile volume can find an entry at every sector, millions of them, so the
// lines are kept as numbers and their text is made when it is asked for. A line that is not
// the plain decimal text of a number (which the found-file list never writes) is kept as it
// was given.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

class PositionStore {
public:
    void clear();
    // Appends the text and a CR LF at the very end.
    void appendLine(std::string_view line);
    // The same for the decimal text of value.
    void appendNumber(std::int64_t value);
    // Line n becomes the decimal text of value; nothing for a line that does not exist.
    void setNumber(std::size_t lineNumber, std::int64_t value);
    // Line n without its line end; "" for a line that does not exist.
    std::string lineAt(std::size_t lineNumber) const;
    // Line n as the number it was written as; nothing for a line that does not exist or is
    // not a number.
    // Inline: a listing of millions of entries asks for two lines of each.
    std::optional<std::int64_t> numberAt(std::size_t lineNumber) const {
        if (lineNumber >= numbers_.size()) return std::nullopt;
        if (!textLines_.empty() && textLines_.contains(lineNumber)) return std::nullopt;
        return numbers_[lineNumber];
    }
    std::size_t lineCount() const { return numbers_.size(); }
    // The whole text, every line with its CR LF.
    std::string text() const;

private:
    std::deque<std::int64_t> numbers_;               // one per line; 0 for a line kept as text
    std::map<std::size_t, std::string> textLines_;   // lines that are not plain decimal numbers
};

}  // namespace vantrel
