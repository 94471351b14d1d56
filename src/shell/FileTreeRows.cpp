/*
 * Serves the found-file list to the views as two flat models that keep only a count of what has
 * been announced. data() reads the list at the moment a view asks, while the show methods move the
 * count and send the model signals. The list therefore has to change first and the matching show
 * call follow; entries not yet announced stay invisible.
 */
#include "shell/FileTreeRows.h"

#include "disk/Geometry.h"
#include "window/VerdictText.h"

namespace vantrel::shell {

FileTreeRows::FileTreeRows(const FoundFileList& list, QIcon entryIcon, QObject* parent)
    : QAbstractListModel(parent), list_(list), entryIcon_(std::move(entryIcon)) {}

// A valid parent is a row, and rows have no children.
int FileTreeRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant FileTreeRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_) return {};
    const std::int32_t row = index.row();
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(list_.entryName(row));
        case Qt::CheckStateRole: return list_.isChecked(row) ? Qt::Checked : Qt::Unchecked;
        case Qt::DecorationRole: return entryIcon_;
        case Qt::ToolTipRole:
            return QString::fromStdString(window::verdictDetails(
                list_.entryVerdict(row), list_.entryLength(row) * kSectorBytes, list_.entryFragmentCount(row)));
        default: return {};
    }
}

bool FileTreeRows::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= rows_ || role != Qt::CheckStateRole) return false;
    const bool checked = value.toInt() == Qt::Checked;
    // The click is not stored here. With a direct connection the receiver has updated the list
    // before dataChanged makes the view read it again, so the box shows what the list now holds.
    emit checkClicked(index.row(), checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags FileTreeRows::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

void FileTreeRows::showCleared() {
    beginResetModel();
    rows_ = 0;
    endResetModel();
}

void FileTreeRows::showAdded(std::int32_t firstIndex, std::int32_t count) {
    // Takes only a run that starts right after the last row: with 5 rows, first index 5 and count
    // 3 add rows 5 to 7, while first index 6 is ignored.
    if (count <= 0 || firstIndex != rows_) return;
    beginInsertRows({}, firstIndex, firstIndex + count - 1);
    rows_ = firstIndex + count;
    endInsertRows();
}

void FileTreeRows::showChecks() {
    // Without rows there is no valid first or last index to report.
    if (rows_ > 0) emit dataChanged(index(0), index(rows_ - 1), {Qt::CheckStateRole});
}

void FileTreeRows::showRowChanged(std::int32_t row) {
    if (row >= 0 && row < rows_) emit dataChanged(index(row), index(row), {Qt::DisplayRole, Qt::ToolTipRole});
}

PositionStoreLines::PositionStoreLines(const FoundFileList& list, QObject* parent)
    : QAbstractListModel(parent), list_(list) {}

int PositionStoreLines::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2 * entries_; }

QVariant PositionStoreLines::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= 2 * entries_ || role != Qt::DisplayRole) return {};
    return QString::fromStdString(list_.positionStore().lineAt(static_cast<std::size_t>(index.row())));
}

void PositionStoreLines::showEntryChanged(std::int32_t entry) {
    // Both lines of the entry are reported: entry 3 covers rows 6 and 7.
    if (entry >= 0 && entry < entries_) emit dataChanged(index(2 * entry), index(2 * entry + 1));
}

void PositionStoreLines::showCleared() {
    beginResetModel();
    entries_ = 0;
    endResetModel();
}

void PositionStoreLines::showAdded(std::int32_t firstEntry, std::int32_t entryCount) {
    if (entryCount <= 0 || firstEntry != entries_) return;
    // Entries are turned into lines, last row inclusive: first entry 5 and count 3 insert rows 10
    // to 15.
    beginInsertRows({}, 2 * firstEntry, 2 * (firstEntry + entryCount) - 1);
    entries_ = firstEntry + entryCount;
    endInsertRows();
}

}  // namespace vantrel::shell
