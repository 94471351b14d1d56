#pragma once
// The main window's controls, each at its place with its form name as objectName(): the
// layout of a fixed 634 x 455 client area below the menu bar. Building them is all this
// file does; what the controls do is MainWindow's.

#include <QString>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QListView;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeView;
class QWidget;

namespace vantrel::shell {

struct WindowControls {
    static constexpr int kClientWidth = 634;
    static constexpr int kClientHeight = 455;
    static constexpr int kPercentLabelWidth = 43;
    // The widest text the percent label shows: two decimals below 100.
    static constexpr const char* kWidestPercentText = "88.88%";
    static constexpr int kVerdictPanelWidth = 144;

    QMenuBar* menuBar = nullptr;
    QMenu* recoverMenu = nullptr;
    QMenu* toolsMenu = nullptr;
    QMenu* aboutMenu = nullptr;
    QComboBox* driveSelector = nullptr;
    QPushButton* scanButton = nullptr;
    QPushButton* saveButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* percentLabel = nullptr;
    QTreeView* fileTree = nullptr;
    QLabel* hintLabel = nullptr;
    QLabel* decoderLink = nullptr;
    QWidget* previewFrame = nullptr;
    QLabel* previewArea = nullptr;
    QListView* positionStoreView = nullptr;
    QLineEdit* folderChooser = nullptr;
    QStatusBar* statusBar = nullptr;
    QLabel* verdictPanel = nullptr;  // the status bar's first panel
    QTimer* progressTimer = nullptr;
};

// Builds the menu bar (menus empty), the client area and every control in window, and fixes
// the window's size. The drive selector lists the device table's volumes.
WindowControls buildWindowControls(QDialog& window);

}  // namespace vantrel::shell
