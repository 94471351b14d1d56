#include "shell/FileTreeBinding.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeWidget>

#include "disk/Geometry.h"
#include "window/VerdictText.h"
#include "shell/WindowCore.h"

namespace vantrel::shell {
namespace {

Qt::CheckState checkStateOf(bool checked) { return checked ? Qt::Checked : Qt::Unchecked; }

}  // namespace

FileTreeBinding::FileTreeBinding(FoundFileList& list, QTreeWidget& tree, QPlainTextEdit& positionStoreView,
                                 QIcon entryIcon)
    : list_(list), tree_(tree), positionStoreView_(positionStoreView), entryIcon_(std::move(entryIcon)) {
    list_.setObserver(this);
    connect(&tree_, &QTreeWidget::itemChanged, this, &FileTreeBinding::onItemChanged);
    connect(&tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { onCurrentItemChanged(current); });
}

FileTreeBinding::~FileTreeBinding() { list_.setObserver(nullptr); }

void FileTreeBinding::entriesCleared() {
    updatingTree_ = true;
    tree_.clear();
    positionStoreView_.clear();
    updatingTree_ = false;
    emit listCleared();
}

void FileTreeBinding::entryAdded(std::int32_t index) {
    updatingTree_ = true;
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(list_.entryName(index))});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren);
    item->setCheckState(0, checkStateOf(list_.isChecked(index)));
    item->setIcon(0, entryIcon_);
    tree_.addTopLevelItem(item);
    showVerdictTip(index);
    // The entry's two lines: its start sector and its sector count.
    const PositionStore& store = list_.positionStore();
    const auto firstLine = 2 * static_cast<std::size_t>(index);
    positionStoreView_.appendPlainText(QString::fromStdString(store.lineAt(firstLine)));
    positionStoreView_.appendPlainText(QString::fromStdString(store.lineAt(firstLine + 1)));
    updatingTree_ = false;
}

void FileTreeBinding::checkStatesChanged() {
    updatingTree_ = true;
    const int count = tree_.topLevelItemCount();
    for (int index = 0; index < count; ++index)
        tree_.topLevelItem(index)->setCheckState(0, checkStateOf(list_.isChecked(index)));
    updatingTree_ = false;
}

void FileTreeBinding::entryVerdictChanged(std::int32_t index) {
    showVerdictTip(index);
    emit verdictChanged(index);
}

void FileTreeBinding::entryExtentsChanged(std::int32_t index) {
    QTreeWidgetItem* item = tree_.topLevelItem(index);
    if (!item) return;
    // Found in fragments: the file's true length, and so its name and its count line.
    updatingTree_ = true;
    item->setText(0, QString::fromStdString(list_.entryName(index)));
    updatingTree_ = false;
    const int countLine = 2 * index + 1;
    QTextBlock line = positionStoreView_.document()->findBlockByNumber(countLine);
    if (line.isValid()) {
        QTextCursor cursor(line);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(QString::fromStdString(list_.positionStore().lineAt(static_cast<std::size_t>(countLine))));
    }
    showVerdictTip(index);
    emit verdictChanged(index);
}

void FileTreeBinding::showVerdictTip(std::int32_t index) {
    QTreeWidgetItem* item = tree_.topLevelItem(index);
    if (!item) return;
    updatingTree_ = true;
    const std::int64_t entryBytes = list_.entryLength(index) * kSectorBytes;
    item->setToolTip(0, QString::fromStdString(
                            verdictDetails(list_.entryVerdict(index), entryBytes, list_.entryFragmentCount(index))));
    updatingTree_ = false;
}

void FileTreeBinding::onItemChanged(QTreeWidgetItem* item, int column) {
    if (updatingTree_ || column != 0) return;
    const int index = tree_.indexOfTopLevelItem(item);
    if (index >= 0) list_.setChecked(index, item->checkState(0) == Qt::Checked);
}

void FileTreeBinding::onCurrentItemChanged(QTreeWidgetItem* current) {
    const int index = current ? tree_.indexOfTopLevelItem(current) : -1;
    list_.setSelectedIndex(index);
    emit currentIndexChanged(index);
}

}  // namespace vantrel::shell
