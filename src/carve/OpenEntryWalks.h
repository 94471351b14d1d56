#pragma once
// The found files whose verdict the scan cannot give yet: each holds a content walk per
// movi list whose size is known, and the scan feeds every open walk the chunks it reads
// anyway, in order. A file's verdict is known once all its walks have ended, which happens at
// the latest when the scan has read past the file's last movi list. So the verdict costs no
// read of its own: the only reads are the chunk walk's look-ahead.
//
// A later reader of the same chunks (a recovery that writes files as the scan passes over
// them) can follow the same pattern: open entries, advanced chunk by chunk.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "carve/EntryVerdict.h"
#include "carve/MoviContentWalk.h"
#include "carve/VideoFacts.h"
#include "carve/WalkedList.h"

namespace vantrel {

// The verdict of a file from its lists once every walk of its lists with a known size has
// ended (walks given in the order of those lists). entryFirstByte is the file's first byte.
EntryVerdict judgeEntry(std::int64_t entryFirstByte, const std::vector<WalkedList>& lists,
                        const std::vector<MoviContentWalk>& finishedWalks, VideoFacts facts);

class OpenEntryWalks {
public:
    using Judged = std::function<void(std::int32_t entryIndex, const EntryVerdict& verdict)>;

    // Starts the walks of the entry's movi lists whose size is known. Returns the verdict at
    // once when there is nothing to walk (and keeps nothing open).
    std::optional<EntryVerdict> open(std::int32_t entryIndex, std::int64_t entryFirstByte,
                                     std::vector<WalkedList> lists, VideoFacts facts);
    // Feeds the bytes [firstByte, firstByte + bytes.size()) of the volume to every open walk;
    // pieces come in rising order. Calls judged for every entry whose verdict became known,
    // in the order the entries were opened, and forgets it.
    void feed(std::int64_t firstByte, std::span<const std::uint8_t> bytes, const Judged& judged);

    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

private:
    struct OpenEntry {
        std::int32_t index = 0;
        std::int64_t firstByte = 0;
        std::vector<WalkedList> lists;
        std::vector<MoviContentWalk> walks;  // one per movi list with a known size
        VideoFacts facts;
        bool finished() const;
    };
    std::vector<OpenEntry> entries_;
};

}  // namespace vantrel
