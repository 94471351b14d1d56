#include "carve/PositionStore.h"

namespace vantrel {

void PositionStore::clear() {
    text_.clear();
    lineStarts_.clear();
}

void PositionStore::appendLine(std::string_view line) {
    lineStarts_.push_back(text_.size());
    text_.append(line);
    text_.append("\r\n");
}

std::string PositionStore::lineAt(std::size_t lineNumber) const {
    if (lineNumber >= lineStarts_.size()) return {};
    const std::size_t start = lineStarts_[lineNumber];
    const std::size_t end = text_.find("\r\n", start);
    return text_.substr(start, end - start);
}

}  // namespace vantrel
