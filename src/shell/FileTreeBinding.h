#pragma once
// Keeps the file tree and the hidden position store in step with the found-file list, and
// carries the user's check clicks and current-item changes back into it. The list is the
// truth; the tree shows it, one top-level item per entry, with a check box and a picture.
// The position store view holds one text line per store line.

#include <cstdint>

#include <QIcon>
#include <QObject>

#include "model/FoundFileList.h"

class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace vantrel::shell {

class FileTreeBinding final : public QObject, public FoundFileListObserver {
    Q_OBJECT

public:
    // Becomes the list's observer until destroyed. The tree and the view must outlive it.
    FileTreeBinding(FoundFileList& list, QTreeWidget& tree, QPlainTextEdit& positionStoreView, QIcon entryIcon);
    ~FileTreeBinding() override;

    void entriesCleared() override;
    void entryAdded(std::int32_t index) override;
    void checkStatesChanged() override;
    void entryVerdictChanged(std::int32_t index) override;
    void entryExtentsChanged(std::int32_t index) override;

signals:
    void currentIndexChanged(int index);
    // Every entry went: the list starts again (a new scan).
    void listCleared();
    // What an entry's bytes say about it became known or changed; its tooltip already shows it.
    void verdictChanged(int index);

private:
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onCurrentItemChanged(QTreeWidgetItem* current);
    void showVerdictTip(std::int32_t index);

    FoundFileList& list_;
    QTreeWidget& tree_;
    QPlainTextEdit& positionStoreView_;
    QIcon entryIcon_;
    bool updatingTree_ = false;  // our own changes of check states are not the user's clicks
};

}  // namespace vantrel::shell
