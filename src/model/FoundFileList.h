#pragma once
// The AVI files a scan found and accepted, in the order found: each with its name, its check
// state, and its start sector and sector count in the position store. Entries and position
// lines change only together, so a reader never sees them out of step.
// Each entry also carries its verdict (EntryVerdict.h): unknown when added, set once the scan
// has judged the file, which may be several chunks after the entry was added.
// An entry's file lies in one piece (one extent: its start sector and sector count) unless a
// reassembly found it in fragments: then its extents are those fragments in file order, the
// first beginning at its start sector (the header's), and its length is their sum.
// Indexes are 0-based. Accessors given an index outside the list answer as for an entry that
// is not there: "" for the name, false for the check, -1 for start and length, an unknown
// verdict.

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "carve/EntryVerdict.h"
#include "carve/FoundEntrySink.h"
#include "model/EntryName.h"
#include "model/PositionStore.h"
#include "disk/ScanState.h"
#include "disk/SectorReader.h"

namespace vantrel {

// Told of every change, so that a view can follow the list.
class FoundFileListObserver {
public:
    virtual ~FoundFileListObserver() = default;
    virtual void entriesCleared() = 0;
    virtual void entryAdded(std::int32_t index) = 0;
    virtual void checkStatesChanged() = 0;
    // The entry's verdict became known or changed.
    virtual void entryVerdictChanged(std::int32_t /*index*/) {}
    // The entry was found in fragments: its extents, its length and so its name changed.
    virtual void entryExtentsChanged(std::int32_t /*index*/) {}
};

class FoundFileList final : public FoundEntrySink {
public:
    explicit FoundFileList(ScanState& state) : state_(state) {}

    void setObserver(FoundFileListObserver* observer) { observer_ = observer; }

    void clearAll();
    // Names the entry after nextFileNumber (which it advances) and records its position.
    void addEntry(std::int64_t startSector, std::int64_t sectorCount);

    std::int32_t entryCount() const { return static_cast<std::int32_t>(entries_.size()); }
    std::string entryName(std::int32_t index) const;
    // The same without a string of its own, for listings of many entries.
    EntryNameText entryNameText(std::int32_t index) const;
    bool isChecked(std::int32_t index) const;
    void setChecked(std::int32_t index, bool checked);  // the user's click on one check box
    void setAllChecked(bool checked);
    std::int64_t entryStart(std::int32_t index) const;
    std::int64_t entryLength(std::int32_t index) const;
    EntryVerdict entryVerdict(std::int32_t index) const;
    // The sectors of the entry's file in file order; empty for an index outside the list.
    std::vector<SectorRange> entryExtents(std::int32_t index) const;
    // How many extents: 1 for a file in one piece, 0 outside the list.
    std::int32_t entryFragmentCount(std::int32_t index) const;
    // The entry's file is made of these fragments, in order. Refused (false) unless the first
    // begins at the entry's start sector and every one holds at least a sector; the entry's
    // length becomes their sum.
    bool setEntryExtents(std::int32_t index, std::vector<SectorRange> extents);

    // All a listing shows of one entry, looked up once: start and length are -1 (and the file
    // number 0) for an index outside the list. The name is left to the listing to write.
    struct Shown {
        std::int64_t start = -1;
        std::int64_t length = -1;
        std::int32_t fileNumber = 0;  // with length, the entry's name (writeEntryName)
        EntryVerdict verdict;
    };
    Shown shownEntry(std::int32_t index) const;
    void setEntryVerdict(std::int32_t index, const EntryVerdict& verdict);

    // What the scan finds, into the list.
    std::int32_t entryFound(std::int64_t startSector, std::int64_t sectorCount) override {
        addEntry(startSector, sectorCount);
        return entryCount() - 1;
    }
    void verdictFound(std::int32_t index, const EntryVerdict& verdict) override { setEntryVerdict(index, verdict); }

    // The view's current item; -1 when there is none. Kept here, beside the entries, for every
    // window that shows the list: a new scan clears it with them.
    std::int32_t selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(std::int32_t index) { selectedIndex_ = index; }

    const PositionStore& positionStore() const { return positions_; }

private:
    // Millions of entries can be found on a hostile volume, so each is kept in a few packed
    // words: the position in the store, the rest here, the name made when it is asked for.
    struct Entry {
        std::int64_t damagedAtByte = kAbsent;
        std::int64_t frames = kAbsent;
        double framesPerSecond = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::int32_t fileNumber = 0;
        std::array<char, 4> codec{};
        std::uint8_t codecLength = 0;
        std::uint8_t state = 0;  // EntryState
        std::uint8_t present = 0;  // which facts are known: kHas... bits
        bool checked = false;
        // A verdict whose facts do not fit these words (never one the scan reads) is kept whole.
        bool keptWhole = false;
    };
    static constexpr std::int64_t kAbsent = std::numeric_limits<std::int64_t>::min();
    static bool pack(const EntryVerdict& verdict, Entry& entry);
    static EntryVerdict unpack(const Entry& entry);
    // Into a verdict as it was made: nothing set (unknown, every fact absent).
    static void unpackInto(const Entry& entry, EntryVerdict& verdict);
    static bool sameVerdict(const Entry& a, const Entry& b);

    bool contains(std::int32_t index) const { return index >= 0 && index < entryCount(); }

    ScanState& state_;
    std::deque<Entry> entries_;
    std::map<std::int32_t, EntryVerdict> wholeVerdicts_;
    // Only the entries found in fragments; every other entry is its one extent.
    std::map<std::int32_t, std::vector<SectorRange>> fragments_;
    PositionStore positions_;
    std::int32_t selectedIndex_ = -1;
    FoundFileListObserver* observer_ = nullptr;
};

}  // namespace vantrel
