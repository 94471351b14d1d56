#pragma once
// Where each found file lies, as text: two lines per entry, each the decimal text of a
// signed 64-bit number followed by CR LF. Line 2i is entry i's start sector, line 2i + 1 its
// sector count.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class PositionStore {
public:
    void clear();
    // Appends the text and a CR LF at the very end.
    void appendLine(std::string_view line);
    // Line n without its line end; "" for a line that does not exist.
    std::string lineAt(std::size_t lineNumber) const;
    std::size_t lineCount() const { return lineStarts_.size(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::vector<std::size_t> lineStarts_;  // so that lineAt need not scan the text
};

}  // namespace vantrel
