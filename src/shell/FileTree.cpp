#include "shell/FileTree.h"

#include <QItemSelectionModel>

namespace vantrel::shell {

void FileTree::focusInEvent(QFocusEvent* event) {
    if (currentIndex().isValid() || selectionModel() == nullptr) {
        QTreeView::focusInEvent(event);
        return;
    }
    {
        // Nothing hears of the row Qt makes current here, and it is taken back at once.
        const QSignalBlocker blocker(selectionModel());
        QTreeView::focusInEvent(event);
        if (currentIndex().isValid()) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    viewport()->update();
}

}  // namespace vantrel::shell
