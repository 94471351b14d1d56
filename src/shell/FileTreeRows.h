#pragma once
// The file tree's rows and the hidden position store's lines, read straight from the
// found-file list: no item, text or line is kept per entry, so a list of a hundred thousand
// entries costs the window no more memory than the list itself, and a batch of new rows
// costs the same whatever the length of the list before it. The handlers say when rows come
// and go (WindowFace's tree operations); the views ask for what they show.

#include <cstdint>

#include <QAbstractListModel>
#include <QIcon>

#include "model/FoundFileList.h"

namespace vantrel::shell {

// One checkable row per entry: its name, its check box, its picture and its verdict as the
// tooltip.
class FileTreeRows final : public QAbstractListModel {
    Q_OBJECT

public:
    FileTreeRows(const FoundFileList& list, QIcon entryIcon, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void showCleared();
    void showAdded(std::int32_t firstIndex, std::int32_t count);
    void showChecks();
    void showRowChanged(std::int32_t index);

signals:
    // The user clicked a row's check box.
    void checkClicked(int row, bool checked);

private:
    const FoundFileList& list_;
    QIcon entryIcon_;
    std::int32_t rows_ = 0;
};

// The position store's lines as the hidden store control shows them: line 2i the start
// sector of entry i, line 2i + 1 its sector count.
class PositionStoreLines final : public QAbstractListModel {
    Q_OBJECT

public:
    PositionStoreLines(const FoundFileList& list, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void showCleared();
    void showAdded(std::int32_t firstEntry, std::int32_t entryCount);
    void showEntryChanged(std::int32_t entry);

private:
    const FoundFileList& list_;
    std::int32_t entries_ = 0;
};

}  // namespace vantrel::shell
