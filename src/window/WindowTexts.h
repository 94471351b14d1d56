#pragma once
// The window's own texts, UTF-8. Captions and messages are used exactly as written here.

namespace vantrel::window::texts {

inline constexpr const char* kWindowTitle = "Vantrel v1.4 （Orlusk）";

inline constexpr const char* kScanCaption = "扫描";
inline constexpr const char* kStopCaption = "停止";
inline constexpr const char* kSaveCaption = "保存";

inline constexpr const char* kRecoverMenu = "恢复";
inline constexpr const char* kToolsMenu = "工具";
inline constexpr const char* kAboutMenu = "关于";

inline constexpr const char* kCheckAllItem = "全选";
inline constexpr const char* kUncheckAllItem = "反选";
inline constexpr const char* kSaveFilesItem = "保存文件";
inline constexpr const char* kSavePlayableItem = "保存可播放副本";
inline constexpr const char* kExportSampleItem = "导出5M样本预览视频";
inline constexpr const char* kExitItem = "退出";
inline constexpr const char* kAboutUsItem = "关于我们";

// Two paragraphs with one empty line between them.
inline constexpr const char* kHint =
    "右键文件名支持保存5mb视频以便预览 点击左侧文件名进行播放全部\n"
    "\n"
    "如果视频无法预览 请下载安装avi解码器";
inline constexpr const char* kDecoderLinkCaption = "解码器下载";
// Two short lines, each after three line breaks.
inline constexpr const char* kPreviewPlaceholder = "\n\n\n视频预览\n\n\n点击文件名播放";
inline constexpr const char* kStatusNotice = "请勿把恢复的文件保存到正在扫描的驱动器";
inline constexpr const char* kFolderPrompt = "请不要保存到当前扫描的盘符 以免覆盖";

inline constexpr const char* kDoneTitle = "完成";
// The percent label once a scan is past its end.
inline constexpr const char* kDoneLabel = "完成";
inline constexpr const char* kScanDone = "扫描完成";
inline constexpr const char* kErrorTitle = "错误";
inline constexpr const char* kNoDrive = "没有可扫描的驱动器。";
inline constexpr const char* kWarningTitle = "警告";

inline constexpr const char* kSaveDone = "保存完成";
inline constexpr const char* kSaveOnScannedVolumeTitle = "保存位置";

inline constexpr const char* kExitQuestion = "确认退出程序？";
inline constexpr const char* kExitTitle = "确认退出";

// The sample dialog's one filter, "AVI(镜像文件)|*.AVI", and its default extension. Names on
// Linux are case-sensitive, so the lower-case pattern is offered too.
inline constexpr const char* kSampleFilterCaption = "AVI(镜像文件)";
inline constexpr const char* kSamplePatternUpper = "*.AVI";
inline constexpr const char* kSamplePatternLower = "*.avi";
inline constexpr const char* kSampleSuffix = "bin";

inline constexpr const char* kAboutTitle = "关于我们";

}  // namespace vantrel::window::texts
