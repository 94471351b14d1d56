#include "carve/FoundFileList.h"

#include <charconv>

#include "carve/EntryName.h"

namespace vantrel {

void FoundFileList::clearAll() {
    entries_.clear();
    positions_.clear();
    selectedIndex_ = -1;
    if (observer_) observer_->entriesCleared();
}

void FoundFileList::addEntry(std::int64_t startSector, std::int64_t sectorCount) {
    entries_.push_back({entryNameFor(state_.nextFileNumber, sectorCount), false, {}});
    ++state_.nextFileNumber;
    positions_.appendLine(std::to_string(startSector));
    positions_.appendLine(std::to_string(sectorCount));
    if (observer_) observer_->entryAdded(entryCount() - 1);
}

std::string FoundFileList::entryName(std::int32_t index) const {
    return contains(index) ? entries_[static_cast<std::size_t>(index)].name : std::string();
}

bool FoundFileList::isChecked(std::int32_t index) const {
    return contains(index) && entries_[static_cast<std::size_t>(index)].checked;
}

void FoundFileList::setChecked(std::int32_t index, bool checked) {
    if (contains(index)) entries_[static_cast<std::size_t>(index)].checked = checked;
}

void FoundFileList::setAllChecked(bool checked) {
    for (Entry& entry : entries_) entry.checked = checked;
    if (observer_) observer_->checkStatesChanged();
}

std::int64_t FoundFileList::entryStart(std::int32_t index) const {
    return contains(index) ? positionLine(2 * static_cast<std::size_t>(index)) : -1;
}

std::int64_t FoundFileList::entryLength(std::int32_t index) const {
    return contains(index) ? positionLine(2 * static_cast<std::size_t>(index) + 1) : -1;
}

const EntryVerdict& FoundFileList::entryVerdict(std::int32_t index) const {
    static const EntryVerdict unknown;
    return contains(index) ? entries_[static_cast<std::size_t>(index)].verdict : unknown;
}

void FoundFileList::setEntryVerdict(std::int32_t index, const EntryVerdict& verdict) {
    if (!contains(index)) return;
    EntryVerdict& held = entries_[static_cast<std::size_t>(index)].verdict;
    if (held == verdict) return;
    held = verdict;
    if (observer_) observer_->entryVerdictChanged(index);
}

std::int64_t FoundFileList::positionLine(std::size_t lineNumber) const {
    const std::string line = positions_.lineAt(lineNumber);
    std::int64_t value = -1;
    std::from_chars(line.data(), line.data() + line.size(), value);
    return value;
}

}  // namespace vantrel
