#include "model/PositionStore.h"

#include <charconv>

namespace vantrel {
namespace {

// The number whose decimal text is exactly line (no sign but "-", no leading zeros or blanks).
std::optional<std::int64_t> plainNumber(std::string_view line) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc() || end != line.data() + line.size() || line.empty()) return std::nullopt;
    if (std::to_string(value) != line) return std::nullopt;
    return value;
}

}  // namespace

void PositionStore::clear() {
    numbers_.clear();
    textLines_.clear();
}

void PositionStore::appendLine(std::string_view line) {
    if (const auto value = plainNumber(line)) return appendNumber(*value);
    textLines_.emplace(numbers_.size(), std::string(line));
    numbers_.push_back(0);
}

void PositionStore::appendNumber(std::int64_t value) { numbers_.push_back(value); }

void PositionStore::setNumber(std::size_t lineNumber, std::int64_t value) {
    if (lineNumber >= numbers_.size()) return;
    textLines_.erase(lineNumber);
    numbers_[lineNumber] = value;
}

std::string PositionStore::lineAt(std::size_t lineNumber) const {
    if (lineNumber >= numbers_.size()) return {};
    if (const auto it = textLines_.find(lineNumber); it != textLines_.end()) return it->second;
    return std::to_string(numbers_[lineNumber]);
}

std::string PositionStore::text() const {
    std::string all;
    for (std::size_t line = 0; line < numbers_.size(); ++line) {
        all += lineAt(line);
        all += "\r\n";
    }
    return all;
}

}  // namespace vantrel
