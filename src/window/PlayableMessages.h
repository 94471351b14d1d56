#pragma once
// The message that ends "保存可播放副本": which copies were made and what each mends, which
// entries needed none, and what could not be made or written.

#include <string>

#include "platform/DriveLetter.h"
#include "playable/PlayableCopy.h"
#include "session/PlayableSave.h"
#include "window/MessageText.h"

namespace vantrel::window {

// One mend of a copy, in a few words ("补写索引（107 项）").
std::string playableFixText(const playable::Fix& fix);

// Every copy made and every entry that needed none: information, title "完成". A copy not
// written, a drive that could not be read or a stop: a warning naming them.
MessageText playableSaveMessage(const PlayableSaveReport& report, DriveLetter driveLetter);

}  // namespace vantrel::window
