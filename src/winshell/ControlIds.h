#pragma once
// The window's control and command identifiers. Controls and menu items share WM_COMMAND,
// so their numbers do not overlap; 1 and 2 stay free for IDOK and IDCANCEL, which the dialog
// manager sends for Enter and Esc.

namespace vantrel::winshell::ids {

// Controls, by form name.
inline constexpr int kDriveSelector = 1001;  // 驱动器框1
inline constexpr int kScanButton = 1002;     // 按钮1
inline constexpr int kSaveButton = 1003;     // 按钮3
inline constexpr int kProgressBar = 1004;    // 进度条1
inline constexpr int kPercentLabel = 1005;   // 透明标签1
inline constexpr int kFileTree = 1006;       // 树型框1
inline constexpr int kHintLabel = 1007;      // 标签1
inline constexpr int kDecoderLink = 1008;    // 超级链接框1
inline constexpr int kPreviewFrame = 1009;   // 外形框1
inline constexpr int kPreviewArea = 1010;    // 透明标签2
inline constexpr int kPositionStore = 1011;  // 代码编辑框1
inline constexpr int kFolderChooser = 1012;  // 目录编辑框1
inline constexpr int kStatusBar = 1013;      // 状态条1

// Menu items.
inline constexpr int kCheckAll = 2001;      // 全选, Ctrl+A
inline constexpr int kUncheckAll = 2002;    // 反选, Ctrl+Z
inline constexpr int kSaveFiles = 2003;     // 保存文件
inline constexpr int kExportSample = 2004;  // 导出5M样本预览视频
inline constexpr int kExit = 2005;          // 退出, Ctrl+F4
inline constexpr int kAboutUs = 2006;       // 关于我们
inline constexpr int kFirstToolLink = 2100;  // the Tools menu's eleven links, in order

// Timers of the main window.
inline constexpr int kProgressTimer = 1;  // 时钟1, 200 ms
inline constexpr int kRepaintTimer = 2;   // the preview area's ten repaints after a move

}  // namespace vantrel::winshell::ids
