#pragma once
// The file tree's widget. A tree view that gets the focus without a current item makes its
// first row current, and a current item that changes starts the preview; but taking the
// focus (after a menu closes, by Tab) is nobody's choice of a file. So this tree leaves the
// current item as it is when it gets the focus: only a click or a key that moves in the
// list chooses a row.

#include <QTreeView>

namespace vantrel::shell {

class FileTree final : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace vantrel::shell
