#pragma once
// The map a rescue copy leaves beside its image (GNU ddrescue's mapfile): which bytes of the
// image were read from the failing device and which were not, as a text of three parts.
//  - Comments: '#' at a line's start or after blank space, to the line's end.
//  - The status line, the first line that is not a comment: the position being tried, the
//    state of the rescue ('?', '*', '/', '-', 'F', 'G' or '+') and, in newer maps, the pass.
//  - Then one line per block, in order, each starting where the one before ended:
//    position, size and status: '?' non-tried, '*' non-trimmed, '/' non-scraped,
//    '-' bad sector, '+' finished.
// Positions and sizes are decimal, or hexadecimal after "0x". Only '+' bytes hold what the
// device gave; every other byte of the image is a hole the copy left (zeros, or whatever
// the image held before).

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantrel::platform {

enum class RescueStatus { nonTried, nonTrimmed, nonScraped, badSector, finished };

struct RescueBlock {
    std::uint64_t firstByte = 0;
    std::uint64_t lengthBytes = 0;
    RescueStatus status = RescueStatus::nonTried;
    int lineNumber = 0;  // in the mapfile, from 1
};

struct RescueMap {
    std::uint64_t currentPosition = 0;
    char currentStatus = '?';
    std::vector<RescueBlock> blocks;  // in order, contiguous, from byte 0

    // The bytes that were never read: every block that is not finished, neighbours joined.
    struct Hole {
        std::uint64_t firstByte = 0;
        std::uint64_t lengthBytes = 0;
    };
    std::vector<Hole> holes() const;
    std::uint64_t endByte() const;  // where the last block ends; 0 without blocks
};

// Why a mapfile cannot be used, naming its line ("line 7: ...").
struct RescueMapError {
    int lineNumber = 0;  // 0: not about one line
    std::string message;
};

// Reads the map's text: the status line, then blocks that begin at 0 and follow each other
// without a gap or an overlap. Anything else is an error naming the line.
std::variant<RescueMap, RescueMapError> parseRescueMap(const std::string& text);
std::variant<RescueMap, RescueMapError> parseRescueMap(std::istream& lines);

// The map checked against the image it belongs to: it must cover the whole image, and no
// finished block may reach past the image's end (the image would lack bytes that were read:
// the map is another image's). Never-read blocks may: a rescue copy writes only what it
// read, so the image of a device whose last sectors failed ends where the reading did, and
// the map tells the device's true size (endByte()).
std::optional<RescueMapError> checkRescueMapCovers(const RescueMap& map, std::uint64_t imageBytes);

// Reads and parses the file; an error names the file and, where it is about one, the line.
std::variant<RescueMap, std::string> loadRescueMap(const std::string& mapfilePath);

}  // namespace vantrel::platform
