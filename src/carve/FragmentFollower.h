#pragma once
// Follows a file that broke during the scan onto the clusters the scan reads after the break,
// so that a recovery can write its likely next fragments while it reads them instead of
// reading them again once the scan is over.
//
// It only guesses: reassembly decides a file's fragments after the scan (Reassembly.h), and
// whatever the follower took that reassembly did not confirm is cut off and written again.
// A guess is cheap to be wrong about and is right nearly always on a card where two
// recordings were written at once: the break's chunk header says at which offset of the next
// fragment's first cluster the next header stands, and the nearest cluster after the break
// whose headers stand there and chain on to its end is that fragment. From there the file
// goes on cluster after cluster while the chunks chain across them, and a cluster where they
// stop chaining (or where another found file begins) is a new break. The follower gives up on
// a file where a guess cannot be made from its own bytes: a cluster without a header to place
// it, a sector that could not be read, nothing found within a bounded distance, or the end of
// a continuation part.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "carve/ClusterGeometry.h"
#include "disk/SectorRange.h"

namespace vantrel {

class FragmentFollower {
public:
    // The volume's bytes that continue the file, in file order: false stops the following.
    using Take = std::function<bool(std::int64_t volumeFirstByte, std::span<const std::uint8_t> bytes)>;

    // Clusters searched after a break for the next fragment before the follower gives up:
    // a two-channel camera's runs are a few clusters long.
    static constexpr std::int64_t kMostClustersSearched = 1024;
    // Larger clusters than this are not followed (the follower keeps one cluster's bytes).
    static constexpr std::int64_t kMostClusterBytes = 1 << 20;

    // The follower of the file whose first byte is fileFirstByte, whose first bytes are
    // fileHead (its RIFF header: the file's length comes from it), and whose chunk stream
    // broke at the header firstBadByte bytes into it; nullptr when it cannot be followed
    // (no grid, a size never written, a break outside the file or inside its first cluster).
    static std::unique_ptr<FragmentFollower> atBreak(const ClusterGeometry& grid, std::int64_t fileFirstByte,
                                                     std::span<const std::uint8_t> fileHead, std::int64_t firstBadByte);

    // The bytes of the file before its break: those as found (the cluster boundary before the
    // header that did not belong, or after it when the break cuts that header).
    std::int64_t bytesBeforeBreak() const { return breakBytes_; }

    // The volume's bytes from firstByte on, rising from call to call without a gap; entry
    // starts: the first bytes of the files found, sorted (a cluster where one begins is never
    // another file's). What continues the file goes to take.
    void feed(std::int64_t firstByte, std::span<const std::uint8_t> bytes, std::span<const SectorRange> unreadable,
              std::span<const std::int64_t> entryStarts, const Take& take);

    bool finished() const { return state_ == State::finished; }
    // Neither finished nor given up: it wants more bytes.
    bool following() const { return state_ == State::contiguous || state_ == State::searching; }

private:
    enum class State { contiguous, searching, finished, givenUp };

    FragmentFollower(std::int64_t clusterBytes, std::int64_t fileBytes) : clusterBytes_(clusterBytes), fileBytes_(fileBytes) {}
    // One cluster of the volume whose bytes are all at hand.
    void examine(std::int64_t clusterFirstByte, std::span<const std::uint8_t> cluster, bool readable,
                 std::span<const std::int64_t> entryStarts, const Take& take);
    // Where the chunk walk leaves the cluster (the next header's offset from the cluster's
    // first byte, at or past its end) when the file's chunks chain through it from the header
    // the walk expects; -1 when they do not.
    // A header the cluster's end cuts leaves its first bytes in cutAtEnd.
    std::int64_t chainThrough(std::span<const std::uint8_t> cluster, std::int64_t limitBytes,
                              std::vector<std::uint8_t>& cutAtEnd) const;
    void breakAt();
    // The cluster at the cursor cannot be the file's next, from the part of it at hand: a
    // found file begins there, or the id where the file's next header must stand is none.
    bool plainlyNotIt(std::span<const std::uint8_t> part, std::span<const std::int64_t> entryStarts) const;
    // The cluster at the cursor is not the file's: a break, or one more searched.
    void passOver();

    std::int64_t clusterBytes_;
    std::int64_t fileBytes_;            // from its RIFF header
    std::int64_t breakBytes_ = 0;
    std::int64_t takenBytes_ = 0;       // of the file, always on a cluster boundary of it but at its end
    std::int64_t nextHeaderByte_ = 0;   // of the file: where its next chunk header stands
    std::vector<std::uint8_t> cutHeader_;  // a header's first bytes, when a cluster boundary cuts it
    std::int64_t cursorByte_ = 0;       // of the volume: the next cluster to look at
    std::int64_t gatherBytes_ = 0;      // a cut header's first bytes still to gather before the search
    std::vector<std::uint8_t> partial_;  // the cursor cluster's bytes fed so far, when kept
    std::int64_t seenBytes_ = 0;        // of the cursor cluster, fed so far
    bool passingOver_ = false;          // the cursor cluster is plainly not the file's
    bool partialReadable_ = true;
    std::int64_t searched_ = 0;         // clusters searched since the last break
    State state_ = State::searching;
};

}  // namespace vantrel
