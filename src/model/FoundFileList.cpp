/*
 * Keeps the found files as compact records whose positions live in a separate store, two numbers
 * per entry: start, then length. A verdict is packed into its record when it fits and otherwise
 * goes to a side map, with keptWhole telling readers which of the two holds. Fragment lists sit in
 * another map, where a missing key means one piece. Changes that are announced reach the observer
 * last, when the list is already consistent and can be read from the callback.
 */
#include "model/FoundFileList.h"

#include <tuple>

namespace vantrel {
namespace {

constexpr std::uint8_t kHasWidth = 1;
constexpr std::uint8_t kHasHeight = 2;
constexpr std::uint8_t kHasFramesPerSecond = 4;
constexpr std::uint8_t kHasCodec = 8;

// An absent value fits, because the present bits record absence; a negative one or one above 32
// bits does not.
bool fitsInWord(const std::optional<std::int64_t>& value) {
    return !value || (*value >= 0 && *value <= std::numeric_limits<std::uint32_t>::max());
}

}  // namespace

void FoundFileList::clearAll() {
    entries_.clear();
    wholeVerdicts_.clear();
    fragments_.clear();
    positions_.clear();
    // Reset before the observer is told, so a view that reads the selection in its callback finds
    // none. The next file number is left as it is in the scan state.
    selectedIndex_ = -1;
    if (observer_) observer_->entriesCleared();
}

void FoundFileList::addEntry(std::int64_t startSector, std::int64_t sectorCount) {
    Entry entry;
    entry.fileNumber = state_.nextFileNumber;
    entries_.push_back(entry);
    ++state_.nextFileNumber;
    // Start first, then length: the accessors find them by this order, at 2 * index and 2 * index
    // + 1.
    positions_.appendNumber(startSector);
    positions_.appendNumber(sectorCount);
    if (observer_) observer_->entryAdded(entryCount() - 1);
}

std::string FoundFileList::entryName(std::int32_t index) const {
    return std::string(entryNameText(index).view());
}

EntryNameText FoundFileList::entryNameText(std::int32_t index) const {
    // The name is made from the current length, so it changes once setEntryExtents stores a new
    // sum.
    return contains(index) ? EntryNameText(entries_[static_cast<std::size_t>(index)].fileNumber, entryLength(index))
                           : EntryNameText();
}

bool FoundFileList::isChecked(std::int32_t index) const {
    return contains(index) && entries_[static_cast<std::size_t>(index)].checked;
}

void FoundFileList::setChecked(std::int32_t index, bool checked) {
    // The observer is not called here, unlike in setAllChecked.
    if (contains(index)) entries_[static_cast<std::size_t>(index)].checked = checked;
}

void FoundFileList::setAllChecked(bool checked) {
    for (Entry& entry : entries_) entry.checked = checked;
    if (observer_) observer_->checkStatesChanged();
}

std::int64_t FoundFileList::entryStart(std::int32_t index) const {
    // Entry 3 has its start at number 6 and its length at number 7. A number the store cannot give
    // reads as -1.
    return contains(index) ? positions_.numberAt(2 * static_cast<std::size_t>(index)).value_or(-1) : -1;
}

std::int64_t FoundFileList::entryLength(std::int32_t index) const {
    return contains(index) ? positions_.numberAt(2 * static_cast<std::size_t>(index) + 1).value_or(-1) : -1;
}

FoundFileList::Shown FoundFileList::shownEntry(std::int32_t index) const {
    Shown shown;
    if (!contains(index)) return shown;
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    shown.start = positions_.numberAt(2 * static_cast<std::size_t>(index)).value_or(-1);
    shown.length = positions_.numberAt(2 * static_cast<std::size_t>(index) + 1).value_or(-1);
    shown.fileNumber = entry.fileNumber;
    // Unpacked in place: a listing asks for millions.
    if (entry.keptWhole) shown.verdict = wholeVerdicts_.at(index);
    else unpackInto(entry, shown.verdict);
    return shown;
}

EntryVerdict FoundFileList::entryVerdict(std::int32_t index) const {
    if (!contains(index)) return {};
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    if (entry.keptWhole) return wholeVerdicts_.at(index);
    return unpack(entry);
}

void FoundFileList::setEntryVerdict(std::int32_t index, const EntryVerdict& verdict) {
    if (!contains(index)) return;
    Entry& entry = entries_[static_cast<std::size_t>(index)];
    // Packed first and compared packed: a scan sets millions of verdicts.
    Entry packed = entry;
    // packed starts as a copy of the entry, so the file number, check state and keptWhole survive
    // the assignment below. When pack refuses, it has written nothing.
    if (pack(verdict, packed)) {
        // The packed words are compared only while they are the ones in force; for an entry kept
        // whole they are left over from an earlier verdict. An equal verdict returns without
        // waking the observer.
        if (!entry.keptWhole && sameVerdict(packed, entry)) return;
        entry = packed;
        // Must come before the flag is cleared: keptWhole still has its old value here, which
        // tells whether the map holds a verdict to drop.
        if (entry.keptWhole) wholeVerdicts_.erase(index);
        entry.keptWhole = false;
    } else if (entry.keptWhole && wholeVerdicts_.at(index) == verdict) {
        return;
    } else {
        // The packed words stay as they were; from now on the flag sends readers to the map.
        entry.keptWhole = true;
        wholeVerdicts_.insert_or_assign(index, verdict);
    }
    if (observer_) observer_->entryVerdictChanged(index);
}

std::vector<SectorRange> FoundFileList::entryExtents(std::int32_t index) const {
    if (!contains(index)) return {};
    // A file in one piece has no list stored, so its single extent is built from the position
    // store.
    if (const auto it = fragments_.find(index); it != fragments_.end()) return it->second;
    return {SectorRange{entryStart(index), entryLength(index)}};
}

std::int32_t FoundFileList::entryFragmentCount(std::int32_t index) const {
    if (!contains(index)) return 0;
    const auto it = fragments_.find(index);
    return it == fragments_.end() ? 1 : static_cast<std::int32_t>(it->second.size());
}

bool FoundFileList::setEntryExtents(std::int32_t index, std::vector<SectorRange> extents) {
    // The start in the position store is not rewritten below, so the first fragment has to agree
    // with it.
    if (!contains(index) || extents.empty() || extents.front().firstSector != entryStart(index)) return false;
    std::int64_t sectorCount = 0;
    for (const SectorRange& extent : extents) {
        // The whole list is checked before anything is stored, so a refusal leaves the entry
        // unchanged.
        if (extent.sectorCount <= 0 || extent.firstSector < 0) return false;
        sectorCount += extent.sectorCount;
    }
    // Only the length changes. For entry 3, fragments of 100 and 50 sectors set number 7 to 150.
    positions_.setNumber(2 * static_cast<std::size_t>(index) + 1, sectorCount);
    // A single extent is fully described by start and length, so a fragment list from an earlier
    // call is dropped.
    if (extents.size() == 1)
        fragments_.erase(index);
    else
        fragments_.insert_or_assign(index, std::move(extents));
    if (observer_) observer_->entryExtentsChanged(index);
    return true;
}

// Either fills all the verdict words or returns false with the entry untouched. A damagedAtByte or
// frames equal to kAbsent is refused, since it would read back as no value.
bool FoundFileList::pack(const EntryVerdict& verdict, Entry& entry) {
    const VideoFacts& facts = verdict.facts;
    const bool fits = fitsInWord(facts.width) && fitsInWord(facts.height) &&
                      (!facts.videoCodec || facts.videoCodec->size() <= entry.codec.size()) &&
                      verdict.damagedAtByte != kAbsent && verdict.frames != kAbsent;
    if (!fits) return false;
    entry.state = static_cast<std::uint8_t>(verdict.state);
    entry.damagedAtByte = verdict.damagedAtByte.value_or(kAbsent);
    entry.frames = verdict.frames.value_or(kAbsent);
    // Cleared first, because the bits are only added below. They also keep a known width of 0
    // apart from an unknown one, as both store 0.
    entry.present = 0;
    entry.width = static_cast<std::uint32_t>(facts.width.value_or(0));
    entry.height = static_cast<std::uint32_t>(facts.height.value_or(0));
    entry.framesPerSecond = facts.framesPerSecond.value_or(0);
    // Zeroed so that bytes of a longer, earlier codec cannot make two equal verdicts differ in
    // sameVerdict, which compares the full array.
    entry.codec = {};
    entry.codecLength = 0;
    if (facts.width) entry.present |= kHasWidth;
    if (facts.height) entry.present |= kHasHeight;
    if (facts.framesPerSecond) entry.present |= kHasFramesPerSecond;
    if (facts.videoCodec) {
        entry.present |= kHasCodec;
        entry.codecLength = static_cast<std::uint8_t>(facts.videoCodec->size());
        facts.videoCodec->copy(entry.codec.data(), entry.codec.size());
    }
    return true;
}

// Compares just the words pack writes; file number, check state and keptWhole are not part of a
// verdict.
bool FoundFileList::sameVerdict(const Entry& a, const Entry& b) {
    const auto verdictOf = [](const Entry& e) {
        return std::tie(e.state, e.damagedAtByte, e.frames, e.present, e.width, e.height, e.framesPerSecond, e.codec,
                        e.codecLength);
    };
    return verdictOf(a) == verdictOf(b);
}

EntryVerdict FoundFileList::unpack(const Entry& entry) {
    EntryVerdict verdict;
    unpackInto(entry, verdict);
    return verdict;
}

void FoundFileList::unpackInto(const Entry& entry, EntryVerdict& verdict) {
    verdict.state = static_cast<EntryState>(entry.state);
    // Absent values are skipped, not reset, so a verdict that already held facts would keep them.
    if (entry.damagedAtByte != kAbsent) verdict.damagedAtByte = entry.damagedAtByte;
    if (entry.frames != kAbsent) verdict.frames = entry.frames;
    VideoFacts& facts = verdict.facts;
    if (entry.present & kHasWidth) facts.width = entry.width;
    if (entry.present & kHasHeight) facts.height = entry.height;
    if (entry.present & kHasFramesPerSecond) facts.framesPerSecond = entry.framesPerSecond;
    // The length is passed because a codec that fills all four characters has no terminating zero.
    if (entry.present & kHasCodec) facts.videoCodec = std::string(entry.codec.data(), entry.codecLength);
}

}  // namespace vantrel
