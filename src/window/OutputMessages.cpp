#include "window/OutputMessages.h"

#include "window/ScanMessages.h"
#include "window/SystemReasonText.h"
#include "window/WindowTexts.h"

namespace vantrel::window {
namespace {

std::string driveName(DriveLetter driveLetter) { return driveLetter.withColon(); }

std::string failureReason(const SaveFailure& failure, DriveLetter driveLetter) {
    if (failure.outcome == CopyOutcome::cannotOpenVolume)
        return "无法读取驱动器 " + driveName(driveLetter) + "（设备可能已被移除）";
    if (failure.outcome == CopyOutcome::cancelled) return "保存被中止";
    return reasonForUser(failure.reason);
}

// Files saved under another name because a file of their own name was in the folder.
std::string renamedFilesText(const SaveReport& report) {
    if (report.renamedFiles.empty()) return {};
    std::string text = "\n\n文件夹中已有同名文件（未被覆盖），以下文件另存为：";
    for (const RenamedFile& renamed : report.renamedFiles) text += "\n" + renamed.entryName + " → " + renamed.fileName;
    return text;
}

}  // namespace

MessageText saveOutcomeMessage(const SaveReport& report, DriveLetter driveLetter) {
    if (report.complete() && report.renamedFiles.empty())
        return {MessageText::Icon::information, texts::kDoneTitle, texts::kSaveDone};
    if (report.complete())
        return {MessageText::Icon::information, texts::kDoneTitle,
                std::string(texts::kSaveDone) + renamedFilesText(report)};
    if (!report.volumeOpened && report.filesWritten == 0)
        return {MessageText::Icon::error, texts::kErrorTitle, unreadableDriveMessage(driveLetter, "文件没有保存")};

    const std::string written = std::to_string(report.filesWritten);
    std::string text;
    if (report.failures.empty()) {
        text = "保存完成，共 " + written + " 个文件。";
    } else {
        text = "保存没有全部完成：已保存 " + written + " 个文件，" + std::to_string(report.failures.size()) +
               " 个文件保存失败。\n\n保存失败的文件：";
        for (const SaveFailure& failure : report.failures)
            text += "\n" + failure.fileName + "：" + failureReason(failure, driveLetter);
    }
    if (!report.volumeOpened) text += "\n\n驱动器 " + driveName(driveLetter) + " 无法再读取，其余文件没有保存。";
    if (report.unreadableSectors > 0)
        text += "\n\n有 " + std::to_string(report.unreadableSectors) + " 个扇区无法读取，已按全零写入文件。";
    text += renamedFilesText(report);
    return {MessageText::Icon::warning, texts::kWarningTitle, text};
}

std::string saveOnScannedVolumeQuestion(const std::filesystem::path& folder, DriveLetter driveLetter) {
    return "所选文件夹 " + folder.string() + " 位于正在扫描的驱动器 " + driveName(driveLetter) +
           " 上。\n\n保存到这里可能覆盖尚未恢复的文件。仍要保存到这里吗？";
}

std::string saveMaybeOnScannedVolumeQuestion(const std::filesystem::path& folder, DriveLetter driveLetter) {
    return "无法确定所选文件夹 " + folder.string() + " 是否位于正在扫描的驱动器 " + driveName(driveLetter) +
           " 上。\n\n如果是，保存到这里可能覆盖尚未恢复的文件。仍要保存到这里吗？";
}

std::string previewOnScannedVolumeMessage(const std::filesystem::path& previewFile, DriveLetter driveLetter) {
    return "预览需要把文件复制到临时文件 " + previewFile.string() + "，它位于正在扫描的驱动器 " +
           driveName(driveLetter) + " 上，复制可能覆盖尚可恢复的数据，因此没有预览。\n\n"
           "请把临时文件夹（TMPDIR）设到其他磁盘，或先把文件保存到其他磁盘再播放。";
}

std::string previewCopyFailedMessage(const CopyResult& copy, const std::filesystem::path& previewFile,
                                     DriveLetter driveLetter) {
    if (copy.outcome == CopyOutcome::cannotOpenVolume) return unreadableDriveMessage(driveLetter, "无法预览");
    return "无法写入预览临时文件 " + previewFile.string() + "：" + reasonForUser(copy.error) + "\n\n没有播放。";
}

std::string playerUnavailableMessage() { return "播放器无法启动，无法预览。"; }

std::string sampleWriteFailedMessage(const std::filesystem::path& file, std::string_view reason) {
    return "无法写入样本文件 " + file.string() + "：" + reasonForUser(reason);
}

std::string sampleDriveMessage(DriveLetter driveLetter) {
    return unreadableDriveMessage(driveLetter, "样本没有导出");
}

}  // namespace vantrel::window
