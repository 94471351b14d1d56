#include "platform/RescueMap.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace vantrel::platform {
namespace {

// The line without its comment: '#' starts one at the line's start or after blank space.
std::string withoutComment(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
    return line;
}

std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Decimal, or hexadecimal after "0x"; nothing for anything else, a sign included, or a
// number past 2^64 - 1.
std::optional<std::uint64_t> numberOf(const std::string& word) {
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const std::size_t first = hex ? 2 : 0;
    if (word.size() <= first) return std::nullopt;
    const std::uint64_t base = hex ? 16 : 10;
    std::uint64_t value = 0;
    for (std::size_t i = first; i < word.size(); ++i) {
        const char c = word[i];
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint64_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint64_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint64_t>(c - 'A' + 10);
        else
            return std::nullopt;
        if (value > (UINT64_MAX - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

std::optional<RescueStatus> blockStatusOf(const std::string& word) {
    if (word.size() != 1) return std::nullopt;
    switch (word[0]) {
        case '?': return RescueStatus::nonTried;
        case '*': return RescueStatus::nonTrimmed;
        case '/': return RescueStatus::nonScraped;
        case '-': return RescueStatus::badSector;
        case '+': return RescueStatus::finished;
        default: return std::nullopt;
    }
}

bool isRescueState(const std::string& word) {
    return word.size() == 1 && std::string_view("?*/-FG+").find(word[0]) != std::string_view::npos;
}

bool isPassNumber(const std::string& word) {
    if (word.empty()) return false;
    for (const char c : word)
        if (c < '0' || c > '9') return false;
    return word.find_first_not_of('0') != std::string::npos;
}

RescueMapError lineError(int lineNumber, const std::string& text) {
    return {lineNumber, "line " + std::to_string(lineNumber) + ": " + text};
}

std::string inQuotes(const std::string& line) { return "\"" + line + "\""; }

}  // namespace

std::vector<RescueMap::Hole> RescueMap::holes() const {
    std::vector<Hole> found;
    for (const RescueBlock& block : blocks) {
        if (block.status == RescueStatus::finished || block.lengthBytes == 0) continue;
        if (!found.empty() && found.back().firstByte + found.back().lengthBytes == block.firstByte)
            found.back().lengthBytes += block.lengthBytes;
        else
            found.push_back({block.firstByte, block.lengthBytes});
    }
    return found;
}

std::uint64_t RescueMap::endByte() const {
    return blocks.empty() ? 0 : blocks.back().firstByte + blocks.back().lengthBytes;
}

std::variant<RescueMap, RescueMapError> parseRescueMap(const std::string& text) {
    std::istringstream lines(text);
    return parseRescueMap(lines);
}

std::variant<RescueMap, RescueMapError> parseRescueMap(std::istream& lines) {
    RescueMap map;
    bool statusSeen = false;
    int statusLine = 0;
    std::string rawLine;
    int lineNumber = 0;
    while (std::getline(lines, rawLine)) {
        ++lineNumber;
        if (!rawLine.empty() && rawLine.back() == '\r') rawLine.pop_back();
        const std::vector<std::string> words = wordsOf(withoutComment(rawLine));
        if (words.empty()) continue;
        if (!statusSeen) {
            const auto position = numberOf(words[0]);
            if ((words.size() != 2 && words.size() != 3) || !position || !isRescueState(words[1]) ||
                (words.size() == 3 && !isPassNumber(words[2])))
                return lineError(lineNumber, inQuotes(rawLine) +
                                                 " is not the status line (the position being tried, the rescue's "
                                                 "state: one of ? * / - F G +, and the pass)");
            map.currentPosition = *position;
            map.currentStatus = words[1][0];
            statusSeen = true;
            statusLine = lineNumber;
            continue;
        }
        const auto firstByte = words.size() == 3 ? numberOf(words[0]) : std::nullopt;
        const auto lengthBytes = words.size() == 3 ? numberOf(words[1]) : std::nullopt;
        const auto status = words.size() == 3 ? blockStatusOf(words[2]) : std::nullopt;
        if (!firstByte || !lengthBytes || !status)
            return lineError(lineNumber, inQuotes(rawLine) +
                                             " is not a block (its position, its size, decimal or hexadecimal after "
                                             "0x, and its status: one of ? * / - +)");
        if (*lengthBytes > UINT64_MAX - *firstByte)
            return lineError(lineNumber, "the block ends past the largest position a file can have");
        const std::uint64_t expected = map.endByte();
        if (*firstByte > expected)
            return lineError(lineNumber, "the block begins at byte " + std::to_string(*firstByte) +
                                             (map.blocks.empty() ? std::string(", not at 0")
                                                                 : ", but the one before (line " +
                                                                       std::to_string(map.blocks.back().lineNumber) +
                                                                       ") ends at byte " + std::to_string(expected)) +
                                             ": bytes " + std::to_string(expected) + " to " +
                                             std::to_string(*firstByte - 1) + " are not covered");
        if (*firstByte < expected)
            return lineError(lineNumber, "the block begins at byte " + std::to_string(*firstByte) +
                                             ", inside the one before (line " +
                                             std::to_string(map.blocks.back().lineNumber) + ", which ends at byte " +
                                             std::to_string(expected) + "): blocks must not overlap");
        map.blocks.push_back({*firstByte, *lengthBytes, *status, lineNumber});
    }
    if (!statusSeen) return RescueMapError{0, "it has no status line: it is empty, or holds only comments"};
    if (map.blocks.empty())
        return lineError(statusLine, "the status line is followed by no block: the map covers nothing");
    return map;
}

std::optional<RescueMapError> checkRescueMapCovers(const RescueMap& map, std::uint64_t imageBytes) {
    for (const RescueBlock& block : map.blocks)
        if (block.status == RescueStatus::finished && block.firstByte + block.lengthBytes > imageBytes)
            return lineError(block.lineNumber, "the block from byte " + std::to_string(block.firstByte) + " to " +
                                                   std::to_string(block.firstByte + block.lengthBytes - 1) +
                                                   " reaches past the image's end (" + std::to_string(imageBytes) +
                                                   " bytes): the map is not this image's");
    if (map.endByte() < imageBytes) {
        const RescueBlock& last = map.blocks.back();
        return lineError(last.lineNumber, "the last block ends at byte " + std::to_string(map.endByte()) +
                                              ", short of the image's " + std::to_string(imageBytes) + " bytes: bytes " +
                                              std::to_string(map.endByte()) + " to " + std::to_string(imageBytes - 1) +
                                              " are not covered");
    }
    return std::nullopt;
}

std::variant<RescueMap, std::string> loadRescueMap(const std::string& mapfilePath) {
    std::error_code error;
    const auto type = std::filesystem::status(mapfilePath, error).type();
    if (type == std::filesystem::file_type::not_found) return "the mapfile " + mapfilePath + " does not exist";
    if (type == std::filesystem::file_type::directory) return "the mapfile " + mapfilePath + " is a folder";
    std::ifstream in(mapfilePath, std::ios::binary);
    if (!in) return "cannot open the mapfile " + mapfilePath + " for reading";
    // Read line by line: a file named by mistake (the image itself) stops at its first line.
    auto parsed = parseRescueMap(in);
    if (in.bad()) return "cannot read the mapfile " + mapfilePath;
    if (auto* problem = std::get_if<RescueMapError>(&parsed)) return "mapfile " + mapfilePath + ", " + problem->message;
    return std::get<RescueMap>(std::move(parsed));
}

}  // namespace vantrel::platform
