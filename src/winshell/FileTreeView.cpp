#include "winshell/FileTreeView.h"

#include <string>

#include "platform/SectorSize.h"
#include "window/VerdictText.h"
#include "winshell/WideText.h"

namespace vantrel::winshell {
namespace {

// The tree's check boxes are its state images: 1 unchecked, 2 checked.
constexpr UINT kUncheckedImage = 1;
constexpr UINT kCheckedImage = 2;

class Updating {
public:
    explicit Updating(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~Updating() { flag_ = before_; }

private:
    bool& flag_;
    bool before_;
};

}  // namespace

void FileTreeView::cleared() {
    const Updating updating(updating_);
    SendMessageW(tree_, WM_SETREDRAW, FALSE, 0);
    TreeView_DeleteAllItems(tree_);
    SendMessageW(tree_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(tree_, nullptr, TRUE);
    items_.clear();
    SetWindowTextW(positionStore_, L"");
}

void FileTreeView::rowsAdded(std::int32_t firstIndex, std::int32_t count) {
    const Updating updating(updating_);
    std::wstring lines;
    for (std::int32_t index = firstIndex; index < firstIndex + count; ++index) {
        const std::wstring name = widen(list_.entryName(index));
        TVINSERTSTRUCTW insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = items_.empty() ? TVI_FIRST : items_.back();
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
        insert.item.pszText = const_cast<wchar_t*>(name.c_str());
        insert.item.lParam = index;
        insert.item.stateMask = TVIS_STATEIMAGEMASK;
        insert.item.state = INDEXTOSTATEIMAGEMASK(list_.isChecked(index) ? kCheckedImage : kUncheckedImage);
        items_.push_back(TreeView_InsertItem(tree_, &insert));
        // The entry's two store lines: its start sector and its sector count.
        lines += std::to_wstring(list_.entryStart(index)) + L"\r\n" + std::to_wstring(list_.entryLength(index)) + L"\r\n";
    }
    const LRESULT end = GetWindowTextLengthW(positionStore_);
    SendMessageW(positionStore_, EM_SETSEL, end, end);
    SendMessageW(positionStore_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(lines.c_str()));
}

void FileTreeView::checksChanged() {
    const Updating updating(updating_);
    for (std::size_t index = 0; index < items_.size(); ++index)
        setCheckBox(items_[index], list_.isChecked(static_cast<std::int32_t>(index)));
}

void FileTreeView::highlight(std::int32_t index) {
    const Updating updating(updating_);
    const bool listed = index >= 0 && static_cast<std::size_t>(index) < items_.size();
    HTREEITEM item = listed ? items_[static_cast<std::size_t>(index)] : nullptr;
    if (TreeView_GetSelection(tree_) != item) TreeView_SelectItem(tree_, item);
    if (item) TreeView_EnsureVisible(tree_, item);
}

void FileTreeView::setCheckBox(HTREEITEM item, bool checked) {
    TVITEMW change{};
    change.mask = TVIF_STATE | TVIF_HANDLE;
    change.hItem = item;
    change.stateMask = TVIS_STATEIMAGEMASK;
    change.state = INDEXTOSTATEIMAGEMASK(checked ? kCheckedImage : kUncheckedImage);
    TreeView_SetItem(tree_, &change);
}

std::int32_t FileTreeView::indexOf(HTREEITEM item) const {
    if (!item) return -1;
    TVITEMW read{};
    read.mask = TVIF_PARAM | TVIF_HANDLE;
    read.hItem = item;
    if (!TreeView_GetItem(tree_, &read)) return -1;
    return static_cast<std::int32_t>(read.lParam);
}

bool FileTreeView::isChecked(HTREEITEM item) const {
    return (TreeView_GetItemState(tree_, item, TVIS_STATEIMAGEMASK) >> 12) == kCheckedImage;
}

HTREEITEM FileTreeView::checkBoxAt(POINT treePoint) const {
    TVHITTESTINFO hit{};
    hit.pt = treePoint;
    HTREEITEM item = TreeView_HitTest(tree_, &hit);
    return (hit.flags & TVHT_ONITEMSTATEICON) ? item : nullptr;
}

void FileTreeView::fillInfoTip(NMTVGETINFOTIPW& tip) const {
    const auto index = static_cast<std::int32_t>(tip.lParam);
    if (index < 0 || index >= list_.entryCount() || !tip.pszText || tip.cchTextMax <= 0) return;
    const std::int64_t entryBytes = list_.entryLength(index) * kSectorBytes;
    const std::wstring text = widen(
        window::verdictDetails(list_.entryVerdict(index), entryBytes, list_.entryFragmentCount(index)));
    lstrcpynW(tip.pszText, text.c_str(), tip.cchTextMax);
}

}  // namespace vantrel::winshell
