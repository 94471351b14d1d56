/*
 * Marks a verdict damaged when sectors were unreadable, keeping the earlier damage position.
 */
#include "carve/EntryDamage.h"

#include <algorithm>

namespace vantrel {

EntryVerdict withUnreadableSectors(EntryVerdict verdict, const UnreadableShare& unreadable) {
    if (!unreadable.any()) return verdict;
    // A position held under another state is ignored and overwritten.
    const bool brokeBefore = verdict.state == EntryState::damaged && verdict.damagedAtByte;
    verdict.damagedAtByte = brokeBefore ? std::min(*verdict.damagedAtByte, unreadable.firstByte) : unreadable.firstByte;
    verdict.state = EntryState::damaged;
    return verdict;
}

}  // namespace vantrel
