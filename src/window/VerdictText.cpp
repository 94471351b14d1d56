#include "window/VerdictText.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace vantrel::window {
namespace {

std::string stateWord(EntryState state) {
    switch (state) {
        case EntryState::complete: return "完整";
        case EntryState::damaged: return "已损坏";
        case EntryState::unfinalised: return "录制未完成";
        case EntryState::unknown: break;
    }
    return "未判定";
}

std::string pictureSize(const VideoFacts& facts) {
    if (!facts.width || !facts.height) return {};
    return std::to_string(*facts.width) + "×" + std::to_string(*facts.height);
}

// "02:30" in the panel, where space is short; "00:02:30" in the tooltip. An hour or more
// always shows its hours.
std::string clockText(double seconds, bool alwaysHours) {
    const auto whole = static_cast<long long>(std::llround(std::max(seconds, 0.0)));
    const long long hours = whole / 3600;
    char text[40];
    if (hours > 0 || alwaysHours)
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", hours, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
    return text;
}

// 25 shows as "25", 29.97002997 as "29.97".
std::string rateText(double framesPerSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", framesPerSecond);
    std::string shown = text;
    while (!shown.empty() && shown.back() == '0') shown.pop_back();
    if (!shown.empty() && shown.back() == '.') shown.pop_back();
    return shown;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

std::string stateSummary(const EntryVerdict& verdict, std::int64_t entryBytes) {
    switch (verdict.state) {
        case EntryState::damaged:
            return stateWord(verdict.state) + " " + std::to_string(damagedAtPercent(verdict, entryBytes)) + "%";
        case EntryState::unfinalised:
        case EntryState::unknown:
            return stateWord(verdict.state);
        case EntryState::complete: break;
    }
    const auto seconds = verdict.durationSeconds();
    return joined({stateWord(verdict.state), pictureSize(verdict.facts), seconds ? clockText(*seconds, false) : ""},
                  " ");
}

}  // namespace

std::string verdictSummary(const EntryVerdict& verdict, std::int64_t entryBytes, std::int32_t fragments) {
    return joined({stateSummary(verdict, entryBytes), fragmentsText(fragments)}, " ");
}

std::string fragmentsText(std::int32_t fragments) {
    return fragments > 1 ? "重组自 " + std::to_string(fragments) + " 段" : "";
}

std::string verdictDetails(const EntryVerdict& verdict, std::int64_t entryBytes, std::int32_t fragments) {
    if (verdict.state == EntryState::unknown) return stateWord(verdict.state) + "：扫描没有读到文件的末尾";
    std::string state = stateWord(verdict.state);
    if (verdict.state == EntryState::damaged)
        state += "（第 " + std::to_string(verdict.damagedAtByte.value_or(0)) + " 字节起，" +
                 std::to_string(damagedAtPercent(verdict, entryBytes)) + "%）";
    const VideoFacts& facts = verdict.facts;
    const auto seconds = verdict.durationSeconds();
    return joined({state, pictureSize(facts), facts.videoCodec.value_or(""),
                   facts.framesPerSecond ? rateText(*facts.framesPerSecond) + " 帧/秒" : "",
                   seconds ? clockText(*seconds, true) : "", fragmentsText(fragments)},
                  " · ");
}

}  // namespace vantrel::window
