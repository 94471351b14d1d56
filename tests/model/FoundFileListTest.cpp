/*
 * Checks the list of files a scan has found: how entries are numbered and named, where their
 * positions are kept, and how check marks, verdicts and fragments are attached to them. The list
 * works on a ScanState it shares with the test and takes each new entry's number from
 * nextFileNumber, which therefore has to be set before the first addEntry. An entry's start and
 * length go into a PositionStore as lines of text, while verdicts and extents are set later by
 * index. An observer is told of changes, and clearAll puts the list back to its empty state.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "model/EntryName.h"
#include "model/FoundFileList.h"

namespace vantrel {
namespace {

// Two sectors make a kilobyte and 2048 make a megabyte, with remainders dropped: 7 sectors give 3
// KB and 4095 give 1 MB. Megabytes take over exactly at 2048, so 2047 sectors still read as 1023
// KB.
TEST(EntryName, SizeLabelsRoundDownToKilobytesOrMegabytes) {
    struct Case { std::int64_t sectors; const char* name; };
    const Case cases[] = {
        {6, "10000000-(3KB).AVI"},     {2047, "10000000-(1023KB).AVI"}, {2048, "10000000-(1MB).AVI"},
        {4095, "10000000-(1MB).AVI"},  {4096, "10000000-(2MB).AVI"},    {6143, "10000000-(2MB).AVI"},
        {20480, "10000000-(10MB).AVI"}, {7, "10000000-(3KB).AVI"},
    };
    for (const Case& c : cases) EXPECT_EQ(entryNameFor(10'000'000, c.sectors), c.name) << c.sectors;
}

class FoundFileListTest : public ::testing::Test {
protected:
    // The list is already built when this runs, which is early enough because the number is read
    // when an entry is added.
    FoundFileListTest() { state.nextFileNumber = kFirstFileNumber; }
    ScanState state;
    FoundFileList list{state};
};

TEST_F(FoundFileListTest, EntriesAreNumberedInOrderWithTwoPositionLinesEach) {
    list.addEntry(81920, 24576);
    list.addEntry(5'000'000'000LL, 6);
    list.addEntry(300, 2048);
    ASSERT_EQ(list.entryCount(), 3);
    EXPECT_EQ(list.entryName(0), "10000000-(12MB).AVI");
    EXPECT_EQ(list.entryName(1), "10000001-(3KB).AVI");
    EXPECT_EQ(list.entryName(2), "10000002-(1MB).AVI");
    EXPECT_EQ(state.nextFileNumber, 10'000'003);
    const PositionStore& store = list.positionStore();
    ASSERT_EQ(store.lineCount(), 6u);
    const char* lines[] = {"81920", "24576", "5000000000", "6", "300", "2048"};
    for (std::size_t line = 0; line < 6; ++line) EXPECT_EQ(store.lineAt(line), lines[line]) << "line " << line;
    EXPECT_EQ(list.entryStart(1), 5'000'000'000LL);
    EXPECT_EQ(list.entryLength(1), 6);
    EXPECT_EQ(list.entryStart(2), 300);
    EXPECT_EQ(list.entryLength(2), 2048);
}

TEST_F(FoundFileListTest, NewEntriesStartUncheckedAndCheckCommandsReachEveryEntry) {
    for (int i = 0; i < 4; ++i) list.addEntry(100 + i, 10);
    EXPECT_FALSE(list.isChecked(0));
    list.setAllChecked(true);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(list.isChecked(i));
    list.setAllChecked(false);
    list.setAllChecked(false);  // "uncheck all" twice is the same as once
    list.setChecked(2, true);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list.isChecked(i), i == 2);
}

TEST_F(FoundFileListTest, ClearAllEmptiesEntriesAndStore) {
    list.addEntry(10, 10);
    // Selects an entry first, so that the -1 after clearing comes from clearAll and not from a
    // list where nothing was ever selected.
    list.setSelectedIndex(0);
    list.clearAll();
    EXPECT_EQ(list.entryCount(), 0);
    EXPECT_EQ(list.positionStore().lineCount(), 0u);
    EXPECT_EQ(list.selectedIndex(), -1);
}

TEST_F(FoundFileListTest, IndexesOutsideTheListReadAsNoEntry) {
    list.addEntry(10, 10);
    // With the one real entry checked, a false for the other indexes can only mean that they lie
    // outside the list. Index 1 is the first one past the end.
    list.setAllChecked(true);
    for (const std::int32_t index : {-1, 1, 1000}) {
        EXPECT_EQ(list.entryName(index), "");
        EXPECT_FALSE(list.isChecked(index));
        EXPECT_EQ(list.entryStart(index), -1);
        EXPECT_EQ(list.entryLength(index), -1);
    }
}

TEST(PositionStore, LinesAreTheDecimalTextsOfTheNumbersWithoutLineEnds) {
    PositionStore store;
    for (const std::int64_t value : {std::int64_t{1}, std::int64_t{0}, std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}})
        store.appendNumber(value);
    EXPECT_EQ(store.lineCount(), 5u);
    EXPECT_EQ(store.lineAt(0), "1");
    EXPECT_EQ(store.lineAt(1), "0");
    EXPECT_EQ(store.lineAt(2), "9223372036854775807");
    // The smallest value has no positive counterpart in 64 bits, so code that negates it before
    // writing the digits would fail here.
    EXPECT_EQ(store.lineAt(3), "-9223372036854775808");
    EXPECT_EQ(store.lineAt(4), "-1");
    // One past the last line reads as empty text, while numberAt gives no value at all, so a
    // missing line cannot be mistaken for a stored 0.
    EXPECT_EQ(store.lineAt(5), "");
    EXPECT_EQ(store.numberAt(3), std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(store.numberAt(5).has_value());
}

TEST_F(FoundFileListTest, NamesFollowTheNumberEachEntryWasGiven) {
    list.addEntry(10, 6);
    // Moving the counter leaves entry 0 with the number it was given. The next number after
    // 99,999,999 simply grows to nine digits instead of wrapping.
    state.nextFileNumber = 99'999'999;
    list.addEntry(20, 4096);
    list.addEntry(30, 2047);
    EXPECT_EQ(list.entryName(0), "10000000-(3KB).AVI");
    EXPECT_EQ(list.entryName(1), "99999999-(2MB).AVI");
    EXPECT_EQ(list.entryName(2), "100000000-(1023KB).AVI");
}

TEST_F(FoundFileListTest, VerdictsComeBackExactlyAsTheyWereSet) {
    const auto verdictWith = [](EntryState state, std::optional<std::int64_t> damagedAt, std::optional<std::int64_t> frames,
                                VideoFacts facts) {
        EntryVerdict verdict;
        verdict.state = state;
        verdict.damagedAtByte = damagedAt;
        verdict.frames = frames;
        verdict.facts = std::move(facts);
        return verdict;
    };
    // Zero and absent are different answers: damage at byte 0 with 0 frames has to come back as
    // such, and not as a verdict without an offset or a frame count.
    const std::vector<EntryVerdict> verdicts = {
        verdictWith(EntryState::complete, std::nullopt, 250, {640, 480, 25.0, "MJPG"}),
        verdictWith(EntryState::damaged, 0, 0, {}),
        verdictWith(EntryState::damaged, 5'000'000'000LL, std::int64_t{1} << 40, {0, 0, 29.97002997, ""}),
        verdictWith(EntryState::unfinalised, std::nullopt, 3, {std::nullopt, 4294967295LL, std::nullopt, "H26"}),
        verdictWith(EntryState::unknown, std::nullopt, std::nullopt, {}),
        // Facts no scan reads from a header: kept whole all the same.
        verdictWith(EntryState::complete, std::nullopt, 1, {std::int64_t{1} << 40, -3, 1e300, "a longer codec"}),
        verdictWith(EntryState::damaged, std::numeric_limits<std::int64_t>::min(), std::nullopt, {}),
    };
    for (std::size_t i = 0; i < verdicts.size(); ++i) list.addEntry(static_cast<std::int64_t>(100 + i), 10);
    // All verdicts are set before the first is read back, so one that spilled into a neighbouring
    // entry would show.
    for (std::size_t i = 0; i < verdicts.size(); ++i) list.setEntryVerdict(static_cast<std::int32_t>(i), verdicts[i]);
    for (std::size_t i = 0; i < verdicts.size(); ++i) EXPECT_EQ(list.entryVerdict(static_cast<std::int32_t>(i)), verdicts[i]) << i;
    // Set over one another, the last one holds.
    list.setEntryVerdict(0, verdicts[5]);
    // Entries 0 and 5 trade verdicts, so ordinary facts replace outsized ones and the other way
    // round, with nothing of the old verdict left behind.
    list.setEntryVerdict(5, verdicts[0]);
    EXPECT_EQ(list.entryVerdict(0), verdicts[5]);
    EXPECT_EQ(list.entryVerdict(5), verdicts[0]);
    // Verdicts leave positions alone: entry 6 still starts at 100 + 6.
    EXPECT_EQ(list.entryStart(6), 106);
    EXPECT_EQ(list.entryLength(6), 10);
}

// Writes each event as a letter, plus the index where there is one, into a single string, so one
// comparison covers the kind, the number and the order of the calls.
class RecordingObserver : public FoundFileListObserver {
public:
    void entriesCleared() override { events += "C"; }
    void entryAdded(std::int32_t index) override { events += "A" + std::to_string(index); }
    void checkStatesChanged() override { events += "K"; }
    std::string events;
};

TEST_F(FoundFileListTest, ObserverHearsEveryChange) {
    RecordingObserver observer;
    // The list is handed the address of a local object, which has to stay alive for as long as the
    // list may still report to it.
    list.setObserver(&observer);
    list.addEntry(10, 10);
    list.addEntry(20, 10);
    list.setAllChecked(true);
    list.clearAll();
    // Checking two entries is reported once, not per entry, and clearing checked entries adds no
    // further K.
    EXPECT_EQ(observer.events, "A0A1KC");
}

// Kept apart from RecordingObserver, which shows that an observer may leave entryVerdictChanged
// out.
class VerdictObserver : public RecordingObserver {
public:
    void entryVerdictChanged(std::int32_t index) override { events += "V" + std::to_string(index); }
};

TEST_F(FoundFileListTest, EachEntryKeepsItsVerdictAndTheObserverHearsWhenItChanges) {
    VerdictObserver observer;
    list.setObserver(&observer);
    list.addEntry(10, 10);
    list.addEntry(20, 10);
    EXPECT_EQ(list.entryVerdict(1).state, EntryState::unknown);

    EntryVerdict damaged;
    damaged.state = EntryState::damaged;
    damaged.damagedAtByte = 4096;
    damaged.frames = 12;
    list.setEntryVerdict(1, damaged);
    list.setEntryVerdict(1, damaged);  // the same again: no news
    EntryVerdict complete;
    complete.state = EntryState::complete;
    list.setEntryVerdict(0, complete);
    list.setEntryVerdict(2, complete);  // no such entry
    list.setEntryVerdict(-1, complete);
    // Five calls leave two events: the repeated verdict and the two indexes outside the list are
    // silent. V1 comes before V0 because events follow the calls, not the entries.
    EXPECT_EQ(observer.events, "A0A1V1V0");
    EXPECT_EQ(list.entryVerdict(1), damaged);
    EXPECT_EQ(list.entryVerdict(0).state, EntryState::complete);
    EXPECT_EQ(list.entryVerdict(2).state, EntryState::unknown);
    list.clearAll();
    list.addEntry(10, 10);
    // Index 0 held a complete verdict before the clearing, so a verdict left behind would show up
    // here.
    EXPECT_EQ(list.entryVerdict(0).state, EntryState::unknown) << "a new scan's entry starts unjudged";
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

class FoundFileExtentsTest : public ::testing::Test {
protected:
    FoundFileExtentsTest() : list(state) { state.nextFileNumber = kFirstFileNumber; }
    // Has to stay declared before list, which is constructed from it: members are built in the
    // order of declaration.
    ScanState state;
    FoundFileList list;
};

TEST_F(FoundFileExtentsTest, AnEntryInOnePieceIsItsOneExtent) {
    list.addEntry(64, 40);
    EXPECT_EQ(list.entryFragmentCount(0), 1);
    // No extents were ever set, so this single one comes from the entry's own start and length.
    const std::vector<SectorRange> extents = list.entryExtents(0);
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_EQ(extents[0].firstSector, 64);
    EXPECT_EQ(extents[0].sectorCount, 40);
    EXPECT_TRUE(list.entryExtents(1).empty());
    EXPECT_EQ(list.entryFragmentCount(-1), 0);
}

TEST_F(FoundFileExtentsTest, FragmentsGiveTheEntryItsTrueLengthAndNameAndKeepItsNumberAndStart) {
    list.addEntry(64, 40);
    list.addEntry(2048, 64);
    list.addEntry(9000, 6);
    // 2048 + 1,000 sectors, then 1,048 sectors elsewhere, then 96 more: 2,144 sectors, 1 MB.
    ASSERT_TRUE(list.setEntryExtents(1, {{2048, 1000}, {50'000, 1048}, {3200, 96}}));
    EXPECT_EQ(list.entryName(1), "10000001-(1MB).AVI");
    EXPECT_EQ(list.entryStart(1), 2048);
    // 1000 + 1048 + 96 = 2144 sectors replace the 64 given at first. Divided by 2048 that is 1
    // whole megabyte, so the size in the name changes while the number in it stays.
    EXPECT_EQ(list.entryLength(1), 2144);
    EXPECT_EQ(list.entryFragmentCount(1), 3);
    // Extents keep the order they were given in, which is the order of the file's content: the
    // piece at 50,000 stays ahead of the one at 3200.
    EXPECT_EQ(list.entryExtents(1)[1].firstSector, 50'000);
    EXPECT_EQ(list.positionStore().lineAt(3), "2144");
    // The neighbours are untouched.
    EXPECT_EQ(list.entryName(0), "10000000-(20KB).AVI");
    EXPECT_EQ(list.entryName(2), "10000002-(3KB).AVI");
    EXPECT_EQ(list.entryFragmentCount(2), 1);
    list.clearAll();
    // Same start and length as the entry that was split, yet it is in one piece again: the
    // fragments went with the clearing.
    list.addEntry(2048, 64);
    EXPECT_EQ(list.entryFragmentCount(0), 1);
}

TEST_F(FoundFileExtentsTest, RefusesExtentsThatDoNotBeginAtTheHeader) {
    list.addEntry(2048, 64);
    // Refused in turn are an empty list, a first extent one sector past the entry's start, an
    // extent of no sectors even behind a valid first one, and an index without an entry.
    EXPECT_FALSE(list.setEntryExtents(0, {}));
    EXPECT_FALSE(list.setEntryExtents(0, {{2049, 64}}));
    EXPECT_FALSE(list.setEntryExtents(0, {{2048, 64}, {9000, 0}}));
    EXPECT_FALSE(list.setEntryExtents(3, {{2048, 64}}));
    // A refusal changes nothing: the entry keeps the length it was added with and its single
    // piece.
    EXPECT_EQ(list.entryLength(0), 64);
    EXPECT_EQ(list.entryFragmentCount(0), 1);
}

}  // namespace
}  // namespace vantrel
