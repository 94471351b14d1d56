#pragma once
// The top-level walks of the hits in a piece, made together with the scan's walk memory.
// Bounds what headers in every sector cost, whose chunks chain on through the volume: walks
// that meet go on as one, and a walk that reaches a place an earlier walk passed ends there
// with what that one found, so every sector is walked over a few times only instead of once
// per hit. Each result is what the plain walk of the hit alone finds.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "carve/AviRules.h"
#include "carve/WalkedList.h"
#include "carve/engine/ListChain.h"
#include "carve/engine/WalkMemory.h"
#include "disk/ByteBuffer.h"

namespace vantrel {

class ChunkWalk;
class WalkGroupStorage;

// The measure, and the header lists and movi lists the walk passed, in file order. Where a
// later walk may join this one before one of its own lists (the memory keeps a place there, or
// a walk made together with it met it there), its own lists are kept in a node that such walks
// share (sharedNode); else they are its own alone (ownLists). Either way, the lists after its
// own are those of the walk it joined.
class AviWalk {
public:
    AviMeasure measure;
    // A stop ended the walk before its end was found: the measure and the lists mean nothing.
    bool cutByStop = false;
    // A block came back empty: the volume could not be opened, and the walk ended there.
    bool volumeUnreadable = false;
    std::int64_t endByte = 0;  // absolute: the size field of the chunk that ended the walk

    // The lists kept for this walk alone: none when they are in a shared node.
    const std::vector<WalkedList>& ownLists() const { return own_; }
    // The lists after ownLists(): the shared node's from its first on, else those of the walk
    // this one joined.
    ListRef listsAfterOwn() const { return sharedOwn_ ? ListRef{sharedOwn_, 0} : tail_; }
    // The node of lists later walks share, new with this walk (its lists have no verdict walks
    // yet); none when its lists are its own alone.
    const std::shared_ptr<ListNode>& sharedNode() const { return sharedOwn_; }

private:
    friend class ChunkWalk;
    friend class WalkGroupStorage;
    std::vector<WalkedList> own_;
    std::shared_ptr<ListNode> sharedOwn_;
    ListRef tail_;  // the lists of the walk it joined, from where it joined
};

// The lists of the walk one by one, in file order.
std::vector<WalkedList> listsInOrder(const AviWalk& walk);
// The walk's first header list.
std::optional<WalkedList> firstHeaderList(const AviWalk& walk);

// The chunk walk from the RIFF header at startSector, by the step rule of AviRules.h. Each
// step reads the block (2 to 16 sectors, as readBlock gives) holding the next chunk's id and
// size (steps in a row within one sector share it). A movi list of unwritten size is measured
// by its content, block by block, and the walk goes on where that content ends as if the size
// had said so; those reads are not steps. With a memory, places that earlier walks passed
// through (the first place of each sector they entered) end the walk at once with what those
// walks found, and such places of this walk are remembered; the result is the same as without.
// keepGoing, when given, is asked at every sector a step or a content walk enters; when it
// answers false the walk ends at once, cut (nothing of it is remembered).
AviWalk walkAviChunks(std::int64_t startSector, std::int64_t totalSectors,
                      const std::function<ByteBuffer(std::int64_t sector)>& readBlock, WalkMemory* memory = nullptr,
                      const std::function<bool()>& keepGoing = {});

// The room of the walks, kept from one call of walkAviChunksTogether to the next: a scan makes
// such a call for every piece, and gives the results back once it is done with them.
class WalkGroupStorage {
public:
    WalkGroupStorage();
    ~WalkGroupStorage();
    // Results of a call, whose room the next call reuses.
    void giveBack(std::vector<AviWalk> results);

private:
    friend std::vector<AviWalk> walkAviChunksTogether(std::span<const std::int64_t>, std::int64_t,
                                                      const std::function<ByteBuffer(std::int64_t)>&, WalkMemory*,
                                                      const std::function<bool()>&, WalkGroupStorage*);
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// The walks of the hits at startSectors (in rising order) made together, each result what
// walkAviChunks gives for its hit alone; with a memory, as if they were made one after another.
// The walk furthest behind goes on first, and walks that meet go on as one: the steps of walks
// that go on side by side past the piece the scan holds ask for blocks in rising order, which a
// block source that reads ahead serves from one read.
std::vector<AviWalk> walkAviChunksTogether(std::span<const std::int64_t> startSectors, std::int64_t totalSectors,
                                           const std::function<ByteBuffer(std::int64_t sector)>& readBlock,
                                           WalkMemory* memory = nullptr, const std::function<bool()>& keepGoing = {},
                                           WalkGroupStorage* storage = nullptr);

}  // namespace vantrel
