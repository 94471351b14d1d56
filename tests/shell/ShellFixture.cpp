#include "ShellFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QListView>
#include <QTreeView>

#include "RiffLayout.h"
#include "platform/DeviceTable.h"

namespace vantrel::shell::testing {

using vantrel::testing::RiffLayout;

std::filesystem::path writeImage(const std::filesystem::path& image, std::uint64_t lengthBytes,
                                 const std::vector<PlantedFile>& files) {
    vantrel::testing::makeSparseFile(image, lengthBytes);
    for (const PlantedFile& file : files) vantrel::testing::writeAt(image, file.startSector * 512, file.bytes);
    return image;
}

std::vector<PlantedFile> threeAvis() {
    // Sizes: 12 + (8 + 4,000) + (8 + 200,000) + (8 + 1,600) = 205,636 bytes; the walk ends at
    // the size field 4 bytes past the end: 205,640 / 512 -> 401 whole sectors + 1 = 402.
    // 12 + 8,200 + 1,100,008 + 4,008 = 1,112,228; (1,112,232 / 512) + 1 = 2,173 sectors = 1 MB.
    // 12 + 1,008 + 3,008 + 50,008 + 508 = 54,544; (54,548 / 512) + 1 = 107 sectors = 53 KB.
    return {
        {64, RiffLayout().chunk("LIST", 4000).chunk("LIST", 200000).chunk("idx1", 1600).bytes()},
        {1000, RiffLayout().chunk("LIST", 8192).chunk("LIST", 1100000).chunk("idx1", 4000).bytes()},
        {4000, RiffLayout().chunk("LIST", 1000).chunk("JUNK", 3000).chunk("LIST", 50000).chunk("idx1", 500).bytes()},
    };
}

WindowOptions pumpEverySector() {
    WindowOptions options;
    options.pumpInterval = std::chrono::microseconds(0);
    options.pumpCallsPerClockCheck = 1;
    return options;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QTreeView* fileTreeOf(const QWidget& window) { return control<QTreeView>(window, "树型框1"); }

int rowCount(const QTreeView* tree) { return tree->model()->rowCount(); }

QModelIndex rowIndex(const QTreeView* tree, int row) { return tree->model()->index(row, 0); }

QRect rowRect(const QTreeView* tree, int row) { return tree->visualRect(rowIndex(tree, row)); }

int currentRow(const QTreeView* tree) {
    const QModelIndex current = tree->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void makeCurrent(QTreeView* tree, int row) {
    tree->selectionModel()->setCurrentIndex(rowIndex(tree, row), QItemSelectionModel::ClearAndSelect);
    // The window serves the choice from its event loop, after the tree's own handling.
    QCoreApplication::processEvents();
}

void setRowChecked(QTreeView* tree, int row, bool checked) {
    tree->model()->setData(rowIndex(tree, row), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

Qt::CheckState rowCheckState(const QTreeView* tree, int row) {
    return static_cast<Qt::CheckState>(rowIndex(tree, row).data(Qt::CheckStateRole).toInt());
}

QString rowToolTip(const QTreeView* tree, int row) { return rowIndex(tree, row).data(Qt::ToolTipRole).toString(); }

QIcon rowIcon(const QTreeView* tree, int row) { return rowIndex(tree, row).data(Qt::DecorationRole).value<QIcon>(); }

QStringList treeTexts(const QWidget& window) {
    QStringList texts;
    const QTreeView* tree = fileTreeOf(window);
    for (int i = 0; i < rowCount(tree); ++i) texts << rowIndex(tree, i).data().toString();
    return texts;
}

std::vector<Qt::CheckState> treeCheckStates(const QWidget& window) {
    std::vector<Qt::CheckState> states;
    const QTreeView* tree = fileTreeOf(window);
    for (int i = 0; i < rowCount(tree); ++i) states.push_back(rowCheckState(tree, i));
    return states;
}

QStringList positionStoreLines(const QWidget& window) {
    const QAbstractItemModel* store = control<QListView>(window, "代码编辑框1")->model();
    QStringList lines;
    for (int i = 0; i < store->rowCount(); ++i) lines << store->index(i, 0).data().toString();
    return lines;
}

void WindowTest::SetUp() { platform::DeviceTable::instance().clear(); }

void WindowTest::TearDown() {
    platform::DeviceTable::instance().clear();
    // A failed test may leave a window open; none may reach the next test.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) widget->close();
    }
}

void WindowTest::attach(const std::filesystem::path& image) {
    const auto problem = platform::DeviceTable::instance().attachImage(image.string());
    ASSERT_FALSE(problem.has_value()) << *problem;
}

}  // namespace vantrel::shell::testing
