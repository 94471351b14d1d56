#pragma once
// Keeps the tree view and the hidden position store in step with the found-file list, and
// carries the user's check clicks and selections back into it. The list is the truth; the
// tree shows it, one item per entry in order, each with a check box and the entry picture.
//
// Items are added after the last one by its handle, and the store's lines are put into the
// hidden text control in batches (flushPositionStore), so an entry costs the same however
// many came before it.

#include <cstdint>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include "carve/FoundFileList.h"

namespace vantrel::winshell {

class FileTreeView final : public FoundFileListObserver {
public:
    // Becomes the list's observer until destroyed.
    FileTreeView(FoundFileList& list, HWND tree, HWND positionStore);
    ~FileTreeView() override;
    FileTreeView(const FileTreeView&) = delete;
    FileTreeView& operator=(const FileTreeView&) = delete;

    void entriesCleared() override;
    void entryAdded(std::int32_t index) override;
    void checkStatesChanged() override;
    void entryVerdictChanged(std::int32_t index) override;

    // The tree's TVN_SELCHANGED: the list's current index follows. False for our own
    // changes (clearing the tree), which are no choice of the user's.
    bool takeSelection(const NMTREEVIEWW& change);
    // The check box of the item may have changed (a click on it, the space bar): the list
    // takes the box's state.
    void takeCheckState(HTREEITEM item);
    // The item under a point of the tree's client area, when the point is on its check box.
    HTREEITEM checkBoxAt(POINT treePoint) const;
    // TVN_GETINFOTIP: the entry's verdict in full.
    void fillInfoTip(NMTVGETINFOTIPW& tip) const;
    // The position lines added since the last flush, into the hidden text control.
    void flushPositionStore();

    // The verdict of index changed (scan) or the selection did: the window shows it.
    bool verdictChangedFor(std::int32_t index) const { return index == list_.selectedIndex(); }

private:
    std::int32_t indexOf(HTREEITEM item) const;
    void setCheckBox(HTREEITEM item, bool checked);

    FoundFileList& list_;
    HWND tree_;
    HWND positionStore_;
    std::vector<HTREEITEM> items_;
    std::wstring pendingPositionLines_;
    bool updatingTree_ = false;
};

}  // namespace vantrel::winshell
