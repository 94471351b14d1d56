#pragma once
// The window's words for what a found file's own bytes say about it: a short form for the
// status bar's first panel (144 px, so a few words: "完整 1280×720 02:30", "已损坏 43%",
// "录制未完成") and a long form for the file tree's tooltip ("完整 · 1280×720 · MJPG ·
// 25 帧/秒 · 00:02:30"). Facts the file's header does not hold are left out. A file found in
// fragments says so in both ("重组自 3 段": rebuilt from 3 pieces). UTF-8 text; no Qt, so the
// texts are tested on their own.

#include <cstdint>
#include <string>

#include "carve/EntryVerdict.h"

namespace vantrel::window {

std::string verdictSummary(const EntryVerdict& verdict, std::int64_t entryBytes, std::int32_t fragments = 1);
std::string verdictDetails(const EntryVerdict& verdict, std::int64_t entryBytes, std::int32_t fragments = 1);
// "重组自 N 段" for more than one fragment, else "".
std::string fragmentsText(std::int32_t fragments);

}  // namespace vantrel::window
