// `vantrel scan --json` writes its array entry by entry, in the very text the JSON library
// gives for the whole array dumped with an indent of two.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

#include <nlohmann/json.hpp>

#include "app/EntryReport.h"
#include "carve/EntryDamage.h"
#include "disk/Geometry.h"

namespace vantrel::app {
namespace {

// An absent value becomes JSON null rather than a missing key, while a present 0 stays 0. Both
// branches are spelled as ordered_json because a conditional expression needs one common type.
template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json extentsOf(const FoundFileList& list, std::int32_t index) {
    nlohmann::ordered_json extents = nlohmann::ordered_json::array();
    for (const SectorRange& extent : list.entryExtents(index)) extents.push_back({extent.firstSector, extent.sectorCount});
    return extents;
}

// The whole list as one document, as the command printed it before it streamed.
std::string wholeDocument(const FoundFileList& list, const UnreadableSectors& unreadable = {}) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (std::int32_t i = 0; i < list.entryCount(); ++i) {
        const UnreadableShare share = unreadable.within(list.entryExtents(i));
        const EntryVerdict verdict = withUnreadableSectors(list.entryVerdict(i), share);
        const VideoFacts& facts = verdict.facts;
        entries.push_back({{"name", list.entryName(i)},
                           {"start_sector", list.entryStart(i)},
                           {"sector_count", list.entryLength(i)},
                           {"bytes", list.entryLength(i) * kSectorBytes},
                           {"state", verdict.state == EntryState::unknown ? nlohmann::ordered_json(nullptr)
                                                                          : nlohmann::ordered_json(entryStateName(verdict.state))},
                           {"damaged_at_byte", orNull(verdict.damagedAtByte)},
                           {"frames", orNull(verdict.frames)},
                           {"width", orNull(facts.width)},
                           {"height", orNull(facts.height)},
                           {"fps", orNull(facts.framesPerSecond)},
                           {"video_codec", orNull(facts.videoCodec)},
                           {"duration_s", orNull(verdict.durationSeconds())},
                           {"fragments", list.entryFragmentCount(i)},
                           {"extents", extentsOf(list, i)},
                           {"unreadable_sectors", share.sectorCount}});
    }
    return entries.dump(2) + "\n";
}

// Counts the pieces a stream hands on.
class CountingBuffer : public std::stringbuf {
public:
    int pieces = 0;

protected:
    // Only block writes pass here; characters put singly go through overflow and are not counted.
    // Forwarding to the base keeps the text, so str() can still be compared afterwards.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        ++pieces;
        return std::stringbuf::xsputn(text, count);
    }
};

TEST(EntryJson, TheStreamedArrayIsTheLibrarysWholeDocument) {
    ScanState state;
    state.nextFileNumber = kFirstFileNumber;
    FoundFileList list(state);
    std::ostringstream empty;
    printEntryJson(list, empty);
    EXPECT_EQ(empty.str(), wholeDocument(list));
    EXPECT_EQ(empty.str(), "[]\n");

    const auto verdict = [](EntryState state, std::optional<std::int64_t> damagedAt, std::optional<std::int64_t> frames,
                            VideoFacts facts) {
        EntryVerdict v;
        v.state = state;
        v.damagedAtByte = damagedAt;
        v.frames = frames;
        v.facts = std::move(facts);
        return v;
    };
    const EntryVerdict verdicts[] = {
        verdict(EntryState::complete, std::nullopt, 250, {640, 480, 25.0, "MJPG"}),
        verdict(EntryState::damaged, 4096, 12, {320, 240, 30000.0 / 1001.0, "H264"}),
        verdict(EntryState::unfinalised, std::nullopt, 3, {std::nullopt, 0, 0.1, ""}),
        verdict(EntryState::unknown, std::nullopt, std::nullopt, {}),
        verdict(EntryState::complete, std::nullopt, 7, {1, 1, 1e-7, "x\"\\\x01"}),  // escapes in the codec
        verdict(EntryState::complete, std::nullopt, 9, {1, 1, 12.5, "\xC3\xA9t\xC3\xA9"}),  // UTF-8
        // Longer than any entry the scan makes: its text is made apart from the array's.
        verdict(EntryState::complete, std::nullopt, 9, {1, 1, 12.5, std::string(5000, 'c')}),
    };
    for (std::size_t i = 0; i < std::size(verdicts); ++i) {
        list.addEntry(static_cast<std::int64_t>(3 + 1000 * i), static_cast<std::int64_t>(6 + 3000 * i));
        list.setEntryVerdict(static_cast<std::int32_t>(i), verdicts[i]);
    }
    list.addEntry(std::int64_t{1} << 40, 2048);  // never judged
    // Found in fragments: three, and (longer than any entry's room) two hundred.
    ASSERT_TRUE(list.setEntryExtents(1, {{1003, 64}, {90'000, 128}, {5000, 1}}));
    std::vector<SectorRange> many;
    for (std::int64_t k = 0; k < 200; ++k) many.push_back({2003 + 1000 * k, 64});
    ASSERT_TRUE(list.setEntryExtents(2, many));
    std::ostringstream some;
    printEntryJson(list, some);
    EXPECT_EQ(some.str(), wholeDocument(list));

    // Sectors never read: inside the complete first entry, the damaged second (after its
    // break), the entry never judged, and between entries.
    UnreadableSectors unreadable;
    unreadable.add({5, 2});
    unreadable.add({1003 + 20, 4});
    unreadable.add({2, 1});
    unreadable.add({(std::int64_t{1} << 40) + 100, 1});
    std::ostringstream damaged;
    printEntryJson(list, damaged, unreadable);
    EXPECT_EQ(damaged.str(), wholeDocument(list, unreadable));
    const auto parsed = nlohmann::json::parse(damaged.str());
    EXPECT_EQ(parsed[0]["state"], "damaged");
    EXPECT_EQ(parsed[0]["damaged_at_byte"], 2 * 512);
    EXPECT_EQ(parsed[0]["unreadable_sectors"], 2);
    EXPECT_EQ(parsed[1]["damaged_at_byte"], 4096);  // its chunks broke first
    EXPECT_EQ(parsed[1]["unreadable_sectors"], 4);
    EXPECT_EQ(parsed[2]["unreadable_sectors"], 0);
    EXPECT_EQ(parsed[7]["state"], "damaged");
    EXPECT_EQ(parsed[7]["damaged_at_byte"], 100 * 512);

    // Thousands of entries reach the stream in pieces, not as one text at the end.
    for (int i = 0; i < 5000; ++i) list.addEntry(100'000 + i, 6);
    CountingBuffer counted;
    std::ostream out(&counted);
    printEntryJson(list, out);
    EXPECT_EQ(counted.str(), wholeDocument(list));
    EXPECT_GT(counted.pieces, 10);
}

TEST(EntryStateText, NamesTheSectorsNeverReadAndWhereTheyBegin) {
    EntryVerdict complete;
    complete.state = EntryState::complete;
    EXPECT_EQ(entryStateText(complete, 2'000'000, {24, 1'204'224}), "damaged: 24 sectors never read, from byte 1,204,224");
    EXPECT_EQ(entryStateText(complete, 2'000'000, {1, 0}), "damaged: 1 sector never read, from byte 0");
    EXPECT_EQ(entryStateText(complete, 2'000'000, {}), "complete");
    EntryVerdict unfinalised;
    unfinalised.state = EntryState::unfinalised;
    EXPECT_EQ(entryStateText(unfinalised, 2'000'000, {3, 512}), "damaged: 3 sectors never read, from byte 512");
    EntryVerdict broken;
    broken.state = EntryState::damaged;
    broken.damagedAtByte = 860'000;
    // Its chunks broke before the sectors never read: both are told.
    EXPECT_EQ(entryStateText(broken, 2'000'000, {8, 1'000'448}),
              "damaged at 43%; 8 sectors never read, from byte 1,000,448");
    EXPECT_EQ(entryStateText(broken, 2'000'000, {8, 512}), "damaged: 8 sectors never read, from byte 512");
    EXPECT_EQ(groupedDigits(999), "999");
    EXPECT_EQ(groupedDigits(1000), "1,000");
    EXPECT_EQ(groupedDigits(123'456'789'012), "123,456,789,012");
}

}  // namespace
}  // namespace vantrel::app
