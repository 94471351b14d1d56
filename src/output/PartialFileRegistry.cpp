/*
 * Keeps a lock-free table of files to remove if the process is ended. Remembering claims the first
 * free slot by compare-and-swap, fills it and marks it in use; the slot number returned is what
 * later frees it. The removal pass walks the same blocks without taking a lock or allocating, and
 * hands each slot in use to the platform's removal call.
 */
#include "output/PartialFileRegistry.h"

#include <atomic>
#include <cstring>

namespace vantrel {
namespace {

enum SlotState : int { kFree = 0, kFilling = 1, kInUse = 2 };

// A slot's name is written while it is filling and marked in use after, so the handler never
// reads a name being written; a slot is marked free before it is reused.
struct Slot {
    std::atomic<int> state{kFree};
    std::intptr_t folderHandle = -1;
    char name[kMostPartialNameBytes + 1] = {};
};

struct Block {
    Slot slots[kPartialFileSlotsPerBlock];
};

std::atomic<Block*> blocks[kPartialFileBlocks] = {};
std::atomic<int> remembered{0};

Block* blockAt(int index, bool create) {
    Block* block = blocks[index].load(std::memory_order_acquire);
    if (block != nullptr || !create) return block;
    Block* fresh = new Block;
    // When another thread wins, the failed exchange loads that thread's pointer into block, which
    // is then returned.
    if (blocks[index].compare_exchange_strong(block, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;  // another thread published one first
    return block;
}

}  // namespace

int rememberPartialFile(std::intptr_t folderHandle, const std::string& name) {
    // A name of exactly 800 bytes still fits: the buffer has one byte more for the terminator.
    if (name.size() > kMostPartialNameBytes) return -1;
    for (int b = 0; b < kPartialFileBlocks; ++b) {
        Block* block = blockAt(b, true);
        for (int i = 0; i < kPartialFileSlotsPerBlock; ++i) {
            Slot& slot = block->slots[i];
            int expected = kFree;
            if (!slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) continue;
            slot.folderHandle = folderHandle;
            std::memcpy(slot.name, name.c_str(), name.size() + 1);
            // The release store pairs with the acquire load in removePartialFilesNow: whoever sees
            // kInUse also sees the handle and name written before it.
            slot.state.store(kInUse, std::memory_order_release);
            remembered.fetch_add(1);
            // Block 2, slot 5 gives 2 * 256 + 5 = 517; forgetPartialFile divides by 256 to get
            // both back.
            return b * kPartialFileSlotsPerBlock + i;
        }
    }
    return -1;
}

void forgetPartialFile(int slot) {
    if (slot < 0 || slot >= kPartialFileBlocks * kPartialFileSlotsPerBlock) return;
    Block* block = blockAt(slot / kPartialFileSlotsPerBlock, false);
    if (block == nullptr) return;
    Slot& at = block->slots[slot % kPartialFileSlotsPerBlock];
    int expected = kInUse;
    // Only a slot in use is freed and counted down, so forgetting a slot already free changes
    // nothing.
    if (at.state.compare_exchange_strong(expected, kFree, std::memory_order_acq_rel)) remembered.fetch_sub(1);
}

int rememberedPartialFiles() { return remembered.load(); }

void removePartialFilesNow() {
    for (int b = 0; b < kPartialFileBlocks; ++b) {
        Block* block = blocks[b].load(std::memory_order_acquire);
        if (block == nullptr) return;  // blocks are made in order
        for (Slot& slot : block->slots)
            if (slot.state.load(std::memory_order_acquire) == kInUse) removeRememberedFile(slot.folderHandle, slot.name);
    }
}

}  // namespace vantrel
