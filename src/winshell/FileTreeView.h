#pragma once
// The tree view and the hidden position store as the window shows the found-file list: one
// item per entry in order, each with a check box, the entry picture and its name; the store
// with two lines per entry (start sector, sector count). The list is the truth; the handlers
// say what changed, and this reads the rows from the list.
//
// Items are added after the last one by its handle, and the store's lines for a batch go in
// with one edit, so an entry costs the same however many came before it.

#include <cstdint>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include "model/FoundFileList.h"

namespace vantrel::winshell {

class FileTreeView {
public:
    FileTreeView(const FoundFileList& list, HWND tree, HWND positionStore)
        : list_(list), tree_(tree), positionStore_(positionStore) {}

    void cleared();
    void rowsAdded(std::int32_t firstIndex, std::int32_t count);
    void checksChanged();
    // Makes the row current and highlighted (-1: none), marked as our own change.
    void highlight(std::int32_t index);
    // The tree is being changed by this view, not by the user.
    bool updating() const { return updating_; }

    // The entry index an item stands for; -1 for none.
    std::int32_t indexOf(HTREEITEM item) const;
    bool isChecked(HTREEITEM item) const;
    // The item under a point of the tree's client area, when the point is on its check box.
    HTREEITEM checkBoxAt(POINT treePoint) const;
    // TVN_GETINFOTIP: the entry's verdict in full.
    void fillInfoTip(NMTVGETINFOTIPW& tip) const;

private:
    void setCheckBox(HTREEITEM item, bool checked);

    const FoundFileList& list_;
    HWND tree_;
    HWND positionStore_;
    std::vector<HTREEITEM> items_;
    bool updating_ = false;
};

}  // namespace vantrel::winshell
