// The content walk of a movi list, fed whole or piece by piece.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "carve/AviRules.h"
#include "carve/engine/MoviContentWalk.h"

namespace vantrel {
namespace {

using Outcome = MoviContentWalk::Outcome;

// Chunks laid out one after another, with pad bytes after odd sizes unless told otherwise.
class Content {
public:
    Content& chunkDeclaring(const std::string& id, std::uint32_t declaredSize, std::size_t dataBytes, bool pad = true) {
        const std::size_t at = bytes.size();
        bytes.resize(at + 8 + dataBytes + (pad && dataBytes % 2 == 1 ? 1 : 0), 0x5A);
        std::memcpy(bytes.data() + at, id.data(), 4);
        for (int i = 0; i < 4; ++i) bytes[at + 4 + i] = static_cast<std::uint8_t>(declaredSize >> (8 * i));
        return *this;
    }
    Content& chunk(const std::string& id, std::uint32_t size, bool pad = true) { return chunkDeclaring(id, size, size, pad); }
    std::vector<std::uint8_t> bytes;
};

constexpr std::int64_t kContentFirstByte = 1'000'012;  // anywhere on the volume

// Feeds the walk the bytes in pieces of pieceBytes, as chunks of a scan would come.
void feedInPieces(MoviContentWalk& walk, const std::vector<std::uint8_t>& bytes, std::size_t pieceBytes) {
    for (std::size_t at = 0; at < bytes.size() && !walk.finished(); at += pieceBytes) {
        const std::size_t length = std::min(pieceBytes, bytes.size() - at);
        walk.feed(kContentFirstByte + static_cast<std::int64_t>(at), std::span(bytes).subspan(at, length));
    }
}

struct BoundedCase {
    const char* what;
    Content content;
    std::int64_t listContentBytes;  // the list's declared content, from the byte after "movi"
    Outcome outcome;
    std::int64_t stopOffset;        // from the content's first byte
    std::int64_t frames;
};

TEST(MoviContentWalk, BoundedWalksReachTheEndOrBreakAtTheFirstBadHeader) {
    const BoundedCase cases[] = {
        {"video and sound up to the end", Content().chunk("00dc", 100).chunk("01wb", 31).chunk("00db", 0), 8 + 100 + 8 + 32 + 8,
         Outcome::reachedEnd, 156, 2},
        {"index, junk, record list, palette and text chunks", Content().chunk("ix00", 24).chunk("JUNK", 10).chunk("LIST", 40)
         .chunk("00pc", 4).chunk("02tx", 6), 32 + 18 + 48 + 12 + 14, Outcome::reachedEnd, 124, 0},
        {"an empty list", Content(), 0, Outcome::reachedEnd, 0, 0},
        {"an id of another kind", Content().chunk("00dc", 10).chunk("abcd", 10).chunk("00dc", 10), 54, Outcome::broken, 18, 1},
        {"a stream number that is not two digits", Content().chunk("0Adc", 10), 18, Outcome::broken, 0, 0},
        {"a size of 0xFFFFFFFF", Content().chunk("00dc", 10).chunkDeclaring("00dc", 0xFFFFFFFFu, 10), 36, Outcome::broken, 18, 1},
        {"a chunk crossing the list's end", Content().chunk("00dc", 10).chunk("00dc", 20), 30, Outcome::broken, 18, 1},
        {"a header cut by the list's end", Content().chunk("00dc", 10).chunk("00dc", 20), 22, Outcome::broken, 18, 1},
        {"a last odd chunk without its pad byte", Content().chunk("00dc", 10).chunk("01wb", 9, false), 18 + 17,
         Outcome::reachedEnd, 35, 1},
    };
    for (const BoundedCase& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{8}, std::size_t{100000}}) {
            MoviContentWalk walk = MoviContentWalk::bounded(kContentFirstByte, kContentFirstByte + c.listContentBytes);
            feedInPieces(walk, c.content.bytes, piece);
            EXPECT_TRUE(walk.finished()) << c.what << ", pieces of " << piece;
            EXPECT_EQ(walk.outcome(), c.outcome) << c.what << ", pieces of " << piece;
            EXPECT_EQ(walk.headerByte() - kContentFirstByte, c.stopOffset) << c.what << ", pieces of " << piece;
            EXPECT_EQ(walk.frames(), c.frames) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(MoviContentWalk, MeasuringWalksStopAtTheFirstChunkThatDoesNotBelongOrFit) {
    const Content content = Content().chunk("00dc", 100).chunk("01wb", 31).chunk("00dc", 0).chunk("ix01", 16).chunk("00dc", 50);
    const std::int64_t whole = static_cast<std::int64_t>(content.bytes.size());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int64_t volumeEndOffset;  // from the content's first byte; -1 unknown
        std::int64_t stopOffset;
        std::int64_t frames;
    };
    std::vector<std::uint8_t> followedByIndex = content.bytes;
    const auto index = Content().chunk("idx1", 32).bytes;
    followedByIndex.insert(followedByIndex.end(), index.begin(), index.end());
    std::vector<std::uint8_t> followedByUnwritten = content.bytes;
    const auto unwritten = Content().chunkDeclaring("00dc", 0xFFFFFFFFu, 40).bytes;
    followedByUnwritten.insert(followedByUnwritten.end(), unwritten.begin(), unwritten.end());
    const Case cases[] = {
        {"ends at an index", followedByIndex, -1, whole, 3},
        {"ends at a size of 0xFFFFFFFF", followedByUnwritten, -1, whole, 3},
        {"runs to the volume's end exactly", content.bytes, whole, whole, 3},
        {"the last chunk does not fit before the volume's end", content.bytes, whole - 1, whole - 58, 2},
        {"the volume ends inside a header", content.bytes, whole - 58 + 5, whole - 58, 2},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{512}}) {
            const std::int64_t volumeEnd = c.volumeEndOffset < 0 ? -1 : kContentFirstByte + c.volumeEndOffset;
            MoviContentWalk walk = MoviContentWalk::measuring(kContentFirstByte, volumeEnd);
            std::vector<std::uint8_t> bytes = c.bytes;
            bytes.resize(bytes.size() + 16, 0);  // what lies after: zeros, no chunk id
            feedInPieces(walk, bytes, piece);
            EXPECT_EQ(walk.outcome(), Outcome::measured) << c.what;
            EXPECT_EQ(walk.headerByte() - kContentFirstByte, c.stopOffset) << c.what << ", pieces of " << piece;
            EXPECT_EQ(walk.frames(), c.frames) << c.what;
        }
    }
}

TEST(MoviContentWalk, PiecesBeforeOrAfterTheNeededByteChangeNothing) {
    const Content content = Content().chunk("00dc", 100).chunk("00dc", 100);
    MoviContentWalk walk = MoviContentWalk::bounded(kContentFirstByte, kContentFirstByte + 216);
    const std::vector<std::uint8_t> elsewhere(64, 0);
    walk.feed(kContentFirstByte - 64, elsewhere);        // before the content
    walk.feed(kContentFirstByte + 5000, elsewhere);      // beyond what the walk needs
    EXPECT_FALSE(walk.finished());
    EXPECT_EQ(walk.neededByte(), kContentFirstByte);
    walk.feed(kContentFirstByte, content.bytes);
    EXPECT_EQ(walk.outcome(), Outcome::reachedEnd);
    EXPECT_EQ(walk.frames(), 2);
}

TEST(MoviContentWalk, EndHereStopsAMeasureAndBreaksABoundedWalk) {
    MoviContentWalk measuring = MoviContentWalk::measuring(kContentFirstByte, -1);
    measuring.endHere();
    EXPECT_EQ(measuring.outcome(), Outcome::measured);
    EXPECT_EQ(measuring.headerByte(), kContentFirstByte);
    MoviContentWalk bounded = MoviContentWalk::bounded(kContentFirstByte, kContentFirstByte + 100);
    bounded.endHere();
    EXPECT_EQ(bounded.outcome(), Outcome::broken);
}

TEST(MoviChunkIds, StreamIndexJunkAndListBelongVideoIsDcAndDb) {
    struct Case { const char* id; bool belongs; bool video; };
    const Case cases[] = {
        {"00dc", true, true}, {"99db", true, true}, {"01wb", true, false}, {"02pc", true, false}, {"03tx", true, false},
        {"ix00", true, false}, {"ix#@", true, false}, {"JUNK", true, false}, {"LIST", true, false},
        {"idx1", false, false}, {"00dd", false, false}, {"0xdc", false, false}, {"RIFF", false, false},
        {"junk", false, false}, {"00DC", false, false}, {"\0\0\0\0", false, false},
    };
    for (const Case& c : cases) {
        const auto* id = reinterpret_cast<const std::uint8_t*>(c.id);
        EXPECT_EQ(isMoviChunkId(id), c.belongs) << c.id;
        EXPECT_EQ(isVideoChunkId(id), c.video) << c.id;
    }
}

}  // namespace
}  // namespace vantrel
