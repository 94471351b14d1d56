// The texts that end a save: "保存完成" only for a complete one; otherwise every file that was
// not saved, with its reason, the count saved and the sectors saved as zeros.

#include <gtest/gtest.h>

#include "window/OutputMessages.h"
#include "shell/WindowCore.h"

namespace vantrel::shell {
namespace {

struct SaveMessageCase {
    const char* name;
    SaveReport report;
    MessageText::Icon icon;
    const char* title;
    const char* text;
};

void PrintTo(const SaveMessageCase& c, std::ostream* out) { *out << c.name; }

SaveReport reportOf(std::int32_t written, std::vector<SaveFailure> failures, std::int64_t unreadable = 0,
                    bool opened = true) {
    SaveReport report;
    report.filesWritten = written;
    report.failures = std::move(failures);
    report.unreadableSectors = unreadable;
    report.volumeOpened = opened;
    return report;
}

class SaveMessageTest : public ::testing::TestWithParam<SaveMessageCase> {};

TEST_P(SaveMessageTest, SaysWhatHappened) {
    const MessageText message = saveOutcomeMessage(GetParam().report, "D");
    EXPECT_EQ(message.icon, GetParam().icon);
    EXPECT_EQ(message.title, GetParam().title);
    EXPECT_EQ(message.text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SaveMessageTest,
    ::testing::Values(
        SaveMessageCase{"complete", reportOf(3, {}), MessageText::Icon::information, "完成", "保存完成"},
        SaveMessageCase{"nothingChecked", reportOf(0, {}), MessageText::Icon::information, "完成", "保存完成"},
        SaveMessageCase{"failures",
                        reportOf(1,
                                 {{"10000001-(1MB).AVI", CopyOutcome::writeFailed, "No space left on device"},
                                  {"10000002-(53KB).AVI", CopyOutcome::writeFailed, "Permission denied"}}),
                        MessageText::Icon::warning, "警告",
                        "保存没有全部完成：已保存 1 个文件，2 个文件保存失败。\n\n保存失败的文件：\n"
                        "10000001-(1MB).AVI：磁盘空间不足\n10000002-(53KB).AVI：没有写入权限"},
        SaveMessageCase{"unreadableSectorsOnly", reportOf(2, {}, 24), MessageText::Icon::warning, "警告",
                        "保存完成，共 2 个文件。\n\n有 24 个扇区无法读取，已按全零写入文件。"},
        SaveMessageCase{"driveLostMidway",
                        reportOf(1, {{"10000001-(1MB).AVI", CopyOutcome::cannotOpenVolume, ""}}, 8, false),
                        MessageText::Icon::warning, "警告",
                        "保存没有全部完成：已保存 1 个文件，1 个文件保存失败。\n\n保存失败的文件：\n"
                        "10000001-(1MB).AVI：无法读取驱动器 D:（设备可能已被移除）\n\n"
                        "驱动器 D: 无法再读取，其余文件没有保存。\n\n有 8 个扇区无法读取，已按全零写入文件。"},
        SaveMessageCase{"driveNeverOpened",
                        reportOf(0, {{"10000000-(1MB).AVI", CopyOutcome::cannotOpenVolume, ""}}, 0, false),
                        MessageText::Icon::error, "错误",
                        "无法读取驱动器 D:，文件没有保存。\n\n直接读取磁盘需要管理员（root）权限：请以管理员（root）"
                        "身份运行本程序。如果驱动器已被移除，请重新连接后再试。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputMessages, NameTheFileTheDriveAndTheReason) {
    EXPECT_EQ(sampleWriteFailedMessage("/media/x/10000000.bin", "Read-only file system"),
              "无法写入样本文件 /media/x/10000000.bin：磁盘或文件系统是只读的");
    EXPECT_EQ(sampleDriveMessage("E").rfind("无法读取驱动器 E:，样本没有导出。", 0), 0u);
    CopyResult failed;
    failed.outcome = CopyOutcome::writeFailed;
    failed.error = "Disk quota exceeded";
    EXPECT_EQ(previewCopyFailedMessage(failed, "/tmp/amr", "C"), "无法写入预览临时文件 /tmp/amr：Disk quota exceeded\n\n没有播放。");
    const std::string question = saveOnScannedVolumeQuestion("/mnt/card/out", "F");
    EXPECT_NE(question.find("/mnt/card/out"), std::string::npos);
    EXPECT_NE(question.find("驱动器 F:"), std::string::npos);
    EXPECT_NE(question.find("仍要保存到这里吗？"), std::string::npos);
    const std::string unsure = saveMaybeOnScannedVolumeQuestion("/mnt/share/out", "F");
    EXPECT_EQ(unsure.rfind("无法确定所选文件夹 /mnt/share/out 是否位于正在扫描的驱动器 F: 上。", 0), 0u) << unsure;
    EXPECT_NE(unsure.find("仍要保存到这里吗？"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::shell
