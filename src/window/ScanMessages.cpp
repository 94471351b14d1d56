#include "window/ScanMessages.h"

#include "window/WindowTexts.h"

namespace vantrel::window {

std::string scanDoneMessage(const ScanTotals& totals) {
    std::string text = texts::kScanDone;
    if (totals.unreadableSectors > 0) {
        text += "\n\n有 " + std::to_string(totals.unreadableSectors) + " 个扇区无法读取，已按全零扫描（第一个是第 " +
                std::to_string(totals.firstUnreadableSector) + " 扇区）。";
    }
    return text;
}

std::string unreadableDriveMessage(DriveLetter driveLetter, std::string_view whatDidNotHappen) {
    const std::string drive = driveLetter.withColon();
    return "无法读取驱动器 " + drive + "，" + std::string(whatDidNotHappen) +
           "。\n\n直接读取磁盘需要管理员（root）权限：请以管理员（root）身份运行本程序。"
           "如果驱动器已被移除，请重新连接后再试。";
}

std::string driveLostMessage(DriveLetter driveLetter) {
    const std::string drive = driveLetter.withColon();
    return "扫描中断：驱动器 " + drive + " 无法再读取（设备可能已被移除）。\n\n已找到的文件仍保留在列表中。";
}

}  // namespace vantrel::window
