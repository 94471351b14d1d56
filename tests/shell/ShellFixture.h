#pragma once
// Shared pieces of the window tests: images with AVI files planted at known sectors,
// attached to a freshly cleared device table, and ways to reach the window's controls.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <QIcon>
#include <QModelIndex>
#include <QRect>
#include <QString>
#include <QTreeView>
#include <QWidget>
#include <gtest/gtest.h>

#include "TempDir.h"
#include "shell/MainWindow.h"
#include "session/RecoverySession.h"

// Failure messages show texts, not code units.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vantrel::shell::testing {

struct PlantedFile {
    std::uint64_t startSector = 0;
    std::vector<std::uint8_t> bytes;
};

// A drive image without a partition table (one volume), lengthBytes long and sparse, with
// the files written at their sectors.
std::filesystem::path writeImage(const std::filesystem::path& image, std::uint64_t lengthBytes,
                                 const std::vector<PlantedFile>& files);

// Three AVI layouts at sectors 64, 1000 and 4000 of a 4 MiB image. What a scan must list:
inline const std::vector<std::string> kThreeAviNames = {"10000000-(201KB).AVI", "10000001-(1MB).AVI",
                                                        "10000002-(53KB).AVI"};
inline const std::vector<std::string> kThreeAviPositionLines = {"64", "402", "1000", "2173", "4000", "107"};
std::vector<PlantedFile> threeAvis();
inline constexpr std::uint64_t kThreeAviImageBytes = 4u << 20;

// Options that let the scan pump at every sector test, so that a click queued by a test is
// served before the next sector is looked at.
WindowOptions pumpEverySector();

// Runs the event loop until done() holds or the timeout passes; returns done().
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

template <typename Control>
Control* control(const QWidget& window, const char* formName) {
    return window.findChild<Control*>(QString::fromUtf8(formName));
}

// The file tree's rows, read as the user sees them.
QTreeView* fileTreeOf(const QWidget& window);
int rowCount(const QTreeView* tree);
QModelIndex rowIndex(const QTreeView* tree, int row);
QRect rowRect(const QTreeView* tree, int row);
int currentRow(const QTreeView* tree);  // -1: none
// The row made current as a key or click does, and the window's handling of it served.
void makeCurrent(QTreeView* tree, int row);
// The row's check box set as the user's click does.
void setRowChecked(QTreeView* tree, int row, bool checked);
Qt::CheckState rowCheckState(const QTreeView* tree, int row);
QString rowToolTip(const QTreeView* tree, int row);
QIcon rowIcon(const QTreeView* tree, int row);

QStringList treeTexts(const QWidget& window);
std::vector<Qt::CheckState> treeCheckStates(const QWidget& window);
QStringList positionStoreLines(const QWidget& window);

// A placement that is on the volume or off it, for folder checks that need no reason.
inline platform::FolderPlacementReport onVolumeIf(bool onVolume) {
    return {onVolume ? platform::FolderPlacement::onVolume : platform::FolderPlacement::offVolume, {}};
}

// Every test starts with an empty device table and a session of its own.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches the image to the device table; fails the test when it cannot.
    void attach(const std::filesystem::path& image);

    vantrel::testing::TempDir dir;
    // Where a folder lies against the scanned volume, as the session asks; empty: the real
    // answer.
    FolderPlacementCheck folderCheck;
    // The module's session as zerava would hold it, one per test.
    RecoverySession session{[this](const std::filesystem::path& folder, DriveLetter letter) {
        return folderCheck ? folderCheck(folder, letter) : placeFolderOnScannedVolume(folder, letter);
    }};
};

}  // namespace vantrel::shell::testing
