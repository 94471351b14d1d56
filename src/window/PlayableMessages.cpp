#include "window/PlayableMessages.h"

#include "window/ScanMessages.h"
#include "window/SystemReasonText.h"
#include "window/WindowTexts.h"

namespace vantrel::window {
namespace {

std::string number(std::int64_t value) { return std::to_string(value); }

std::string change(std::int64_t was, std::int64_t now) { return number(was) + " → " + number(now); }

}  // namespace

std::string playableFixText(const playable::Fix& fix) {
    using playable::FixKind;
    switch (fix.kind) {
        case FixKind::riffSize:
            return "RIFF 大小（第 " + number(fix.part + 1) + " 部分）" + change(fix.was, fix.now);
        case FixKind::moviSize:
            return "movi 大小（第 " + number(fix.part + 1) + " 部分）" + change(fix.was, fix.now);
        case FixKind::totalFrames:
            return "总帧数 " + change(fix.was, fix.now);
        case FixKind::streamLength:
            return "流 " + number(fix.stream) + " 长度 " + change(fix.was, fix.now);
        case FixKind::openDmlTotalFrames:
            return "OpenDML 总帧数 " + change(fix.was, fix.now);
        case FixKind::indexMissing:
            return "补写索引（" + number(fix.now) + " 项）";
        case FixKind::indexMismatch:
            return "重写与数据不符的索引（" + number(fix.now) + " 项）";
        case FixKind::openDmlIndex:
            return "重写 OpenDML 索引";
        case FixKind::cutInsideChunk:
            return "文件在第 " + number(fix.atByte) + " 字节处被截断，副本止于最后一个完整的块";
        case FixKind::damagedChunks:
            return "第 " + number(fix.atByte) + " 字节处数据已损坏，副本止于其前";
    }
    return {};
}

MessageText playableSaveMessage(const PlayableSaveReport& report, DriveLetter driveLetter) {
    std::string text = "可播放副本已保存：" + number(static_cast<std::int64_t>(report.made.size())) + " 个。";
    for (const PlayableCopyMade& made : report.made) {
        text += "\n\n" + made.fileName;
        if (made.fileName != made.entryName) text += "（文件夹中已有 " + made.entryName + "，未被覆盖）";
        text += "：" + number(made.frames) + " 帧";
        for (const playable::Fix& fix : made.fixes) text += "\n  " + playableFixText(fix);
    }
    if (!report.notNeeded.empty())
        text += "\n\n" + number(static_cast<std::int64_t>(report.notNeeded.size())) + " 个文件完整且一致，无需副本。";
    if (!report.refused.empty()) {
        text += "\n\n无法制作可播放副本的文件：";
        for (const PlayableCopyProblem& problem : report.refused) text += "\n" + problem.entryName + "：" + problem.reason;
    }
    if (!report.failures.empty()) {
        text += "\n\n保存失败的副本：";
        for (const PlayableCopyProblem& problem : report.failures)
            text += "\n" + problem.entryName + "：" + reasonForUser(problem.reason);
    }
    if (!report.volumeOpened) text += "\n\n" + unreadableDriveMessage(driveLetter, "其余副本没有保存");
    if (report.cancelled) text += "\n\n保存被中止，其余副本没有保存。";
    if (report.unreadableSectors > 0)
        text += "\n\n有 " + number(report.unreadableSectors) + " 个扇区无法读取，已按全零读入。";
    if (report.complete() && report.unreadableSectors == 0) return {MessageText::Icon::information, texts::kDoneTitle, text};
    return {MessageText::Icon::warning, texts::kWarningTitle, text};
}

}  // namespace vantrel::window
