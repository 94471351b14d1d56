#include "winshell/FileTreeView.h"

#include "platform/SectorSize.h"
#include "shell/VerdictText.h"
#include "winshell/WideText.h"

namespace vantrel::winshell {
namespace {

// The tree's check boxes are its state images: 1 unchecked, 2 checked.
constexpr UINT kUncheckedImage = 1;
constexpr UINT kCheckedImage = 2;

}  // namespace

FileTreeView::FileTreeView(FoundFileList& list, HWND tree, HWND positionStore)
    : list_(list), tree_(tree), positionStore_(positionStore) {
    list_.setObserver(this);
}

FileTreeView::~FileTreeView() { list_.setObserver(nullptr); }

void FileTreeView::entriesCleared() {
    updatingTree_ = true;
    SendMessageW(tree_, WM_SETREDRAW, FALSE, 0);
    TreeView_DeleteAllItems(tree_);
    SendMessageW(tree_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(tree_, nullptr, TRUE);
    items_.clear();
    pendingPositionLines_.clear();
    SetWindowTextW(positionStore_, L"");
    list_.setSelectedIndex(-1);
    updatingTree_ = false;
}

void FileTreeView::entryAdded(std::int32_t index) {
    updatingTree_ = true;
    const std::wstring name = widen(list_.entryName(index));
    TVINSERTSTRUCTW insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = items_.empty() ? TVI_FIRST : items_.back();
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
    insert.item.pszText = const_cast<wchar_t*>(name.c_str());
    insert.item.lParam = index;
    insert.item.iImage = 0;
    insert.item.iSelectedImage = 0;
    insert.item.stateMask = TVIS_STATEIMAGEMASK;
    insert.item.state = INDEXTOSTATEIMAGEMASK(list_.isChecked(index) ? kCheckedImage : kUncheckedImage);
    items_.push_back(TreeView_InsertItem(tree_, &insert));
    // The entry's two store lines: its start sector and its sector count.
    const PositionStore& store = list_.positionStore();
    const auto firstLine = 2 * static_cast<std::size_t>(index);
    pendingPositionLines_ += widen(store.lineAt(firstLine)) + L"\r\n" + widen(store.lineAt(firstLine + 1)) + L"\r\n";
    updatingTree_ = false;
}

void FileTreeView::checkStatesChanged() {
    updatingTree_ = true;
    for (std::size_t index = 0; index < items_.size(); ++index)
        setCheckBox(items_[index], list_.isChecked(static_cast<std::int32_t>(index)));
    updatingTree_ = false;
}

void FileTreeView::entryVerdictChanged(std::int32_t) {
    // The tree asks for an item's tooltip when it shows it (fillInfoTip); nothing to update.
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

bool FileTreeView::takeSelection(const NMTREEVIEWW& change) {
    if (updatingTree_) return false;
    list_.setSelectedIndex(change.itemNew.hItem ? static_cast<std::int32_t>(change.itemNew.lParam) : -1);
    return true;
}

void FileTreeView::takeCheckState(HTREEITEM item) {
    const std::int32_t index = indexOf(item);
    if (index < 0) return;
    const UINT state = TreeView_GetItemState(tree_, item, TVIS_STATEIMAGEMASK);
    list_.setChecked(index, (state >> 12) == kCheckedImage);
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
    const std::wstring text = widen(shell::verdictDetails(list_.entryVerdict(index), entryBytes));
    lstrcpynW(tip.pszText, text.c_str(), tip.cchTextMax);
}

void FileTreeView::flushPositionStore() {
    if (pendingPositionLines_.empty()) return;
    const LRESULT end = GetWindowTextLengthW(positionStore_);
    SendMessageW(positionStore_, EM_SETSEL, end, end);
    SendMessageW(positionStore_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(pendingPositionLines_.c_str()));
    pendingPositionLines_.clear();
}

}  // namespace vantrel::winshell
