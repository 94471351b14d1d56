#pragma once
// Writes found files from the chunks the scan reads anyway, so that a recovery reads the
// source once. Every entry the scan lists gets a file at once; each chunk the scan has
// tested then gives every open file the part of the chunk that lies inside it, entries
// inside other entries included. A file is whole when the scan has passed its last sector:
// it is then kept (made durable and given its finished name, on the finisher's thread while
// the pass goes on) or left out, and a file whose write failed is removed at once. Sectors
// the device failed reach the files as zeros and are counted once per file that holds them.
//
// A file that may yet be rebuilt from fragments once the scan is over (its content broke, or
// its recording was never closed) is held instead: written only up to where its own bytes
// stop, never finished, it waits under its temporary name for the caller to complete it from
// its fragments (takeHeldFiles). Its bytes past the break are another file's and are not
// written at all. Where a follower is given for it (FragmentFollower.h), the pass goes on
// writing the clusters the follower takes for the file's next fragments as it reads them, so
// that its completion finds most of the file written (and on its way to the device) already;
// what reassembly does not confirm of them is cut off then.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "carve/FragmentFollower.h"
#include "carve/ScanPassListener.h"
#include "output/FileFinisher.h"
#include "output/FollowedFileWrites.h"

namespace vantrel {

// One output file of the pass, written front to back.
class PassFile {
public:
    virtual ~PassFile() = default;
    // False when the file could not be created; error() tells why.
    virtual bool created() const = 0;
    // Writes all bytes or fails (a full disk, a file-size limit, an I/O error).
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
    // Makes the file durable and gives it its finished name; false when that failed, and
    // then nothing is left of it. Called on the finisher's thread, after the last write.
    virtual bool finish() = 0;
    // Removes what was written; nothing remains under any name.
    virtual void discard() = 0;
    // Cuts the file back to its first byteCount bytes (at most what was written), so that
    // the next write follows them; false when that failed (error()).
    virtual bool truncate(std::int64_t byteCount) = 0;
    // The name finish() is to give the file instead of the one it was made for.
    virtual void rename(const std::string& name) = 0;
    // Lets go of the system's handle until the next write or finish(), keeping the file as it
    // is: the pass holds no more files open than it may.
    virtual void rest() {}
    // Starts writing what was written to the device without waiting (a file that will be
    // made durable later, so that its flush then finds little left to do).
    virtual void startWritingBack() {}
    virtual std::string error() const = 0;
    // After finish(): the name the file got (another than asked for when that was taken).
    virtual std::string savedName() const = 0;
};

struct PassFileEnd {
    enum class Kind {
        saved,        // whole, durable, under its finished name
        leftOut,      // whole, but not wanted after all (keep said no); removed
        writeFailed,  // could not be created, written or finished; removed
    };
    std::int32_t entryIndex = 0;
    Kind kind = Kind::saved;
    std::string error;                 // the system's reason, for writeFailed
    std::string fileName;              // for saved: the name the file got
    bool partialRemoved = false;       // a file was created and then removed
    std::int64_t sectorCount = 0;      // of the entry
    std::int64_t unreadableSectors = 0;  // of those, written as zeros
    std::int64_t firstUnreadableSector = -1;
};

// A file the pass held back: the entry's first bytes as the scan read them, not finished.
struct HeldPassFile {
    std::int32_t entryIndex = 0;
    std::unique_ptr<PassFile> file;
    std::int64_t startSector = 0;   // of the entry, where the bytes written begin
    std::int64_t bytesWritten = 0;  // of the file: those as found from its first byte on, then the followed
    // The sectors the pass wrote after the ones as found, taken for the file's next
    // fragments as it read them, in file order; the file's bytes past them are not written.
    std::vector<SectorRange> followed;
    // The sectors among those written that the device failed (zeros), in rising order.
    std::vector<SectorRange> unreadable;
};

class OnePassWriter final : public ScanPassListener {
public:
    struct Hooks {
        // The file for a listed entry; nullptr when the entry is not to be saved.
        std::function<std::unique_ptr<PassFile>(std::int32_t entryIndex)> create;
        // Asked once the scan has passed an entry's last sector; false removes its file.
        // Without it every whole file is kept.
        std::function<bool(std::int32_t entryIndex)> keep;
        // Asked as the pass writes an entry's file: nothing while the file is to be written
        // whole; else the byte of the file (from its first) from which it is held (see
        // above): where its content broke, or its length to hold it once whole. Asked at
        // every piece until it gives one, so a break found later still holds the file where
        // the pass stands. A held file goes to takeHeldFiles() once the scan has passed its
        // last sector as found; a scan that ends before removes it with the open files.
        std::function<std::optional<std::int64_t>(std::int32_t entryIndex)> holdFrom;
        // Asked once, when a file is held from a break: who follows it onto its next
        // fragments while the pass reads on (nullptr: nobody; the file waits as written up to
        // the break). Given the file's first bytes and the byte holdFrom gave; the file is
        // then held from the follower's break instead.
        std::function<std::unique_ptr<FragmentFollower>(std::int32_t entryIndex, std::span<const std::uint8_t> fileHead,
                                                        std::int64_t heldFromByte)>
            follow;
        // Every file that ended, in the order they ended; a kept file ends once it is saved.
        // Called on the pass's own thread, from the listener's calls and the writer's own.
        std::function<void(const PassFileEnd& end)> ended;
        // At most this many files are held open at once (0: no bound). Entries that overlap
        // (nested files, a crafted volume) each have a file being written: past the bound,
        // the one written longest ago rests (its handle closed, the file kept) and the files
        // are written in turns. The finisher's files come on top (FileFinisher::kMostWaiting
        // and the one it is finishing).
        std::size_t mostOpenFiles = 0;
    };

    explicit OnePassWriter(Hooks hooks) : hooks_(std::move(hooks)) {}
    ~OnePassWriter() override;  // files still open are removed; whole ones are finished first
    OnePassWriter(const OnePassWriter&) = delete;
    OnePassWriter& operator=(const OnePassWriter&) = delete;

    void entryListed(std::int32_t entryIndex, std::int64_t startSector, std::int64_t lengthSectors) override;
    void bytesScanned(std::int64_t firstSector, std::span<const std::uint8_t> bytes,
                      std::span<const SectorRange> unreadable) override;
    // The same, with bytes the followers' writes may share instead of copying.
    void pieceScanned(std::int64_t firstSector, const ByteBuffer& bytes,
                      std::span<const SectorRange> unreadable) override;

    // Waits until every whole file is saved (or failed) and tells of each.
    void finishWholeFiles();
    // The scan ended: the whole files are finished (finishWholeFiles), and those it did not
    // pass to their end (a stop, a source that went away) are removed, their entries returned
    // in the order they were listed.
    std::vector<std::int32_t> abandonOpenFiles();
    // The files held so far, in the order their entries were listed; the caller completes or
    // discards each (a held file dropped unfinished is removed).
    std::vector<HeldPassFile> takeHeldFiles();

    std::size_t openFiles() const { return open_.size(); }
    std::int64_t bytesWritten() const { return bytesWritten_; }
    std::int32_t filesSaved() const { return filesSaved_; }

private:
    static constexpr std::size_t kFileHeadBytes = 12;
    // Files followed at once, at most.
    static constexpr std::size_t kMostFollowing = 16;
    struct OpenFile {
        std::int32_t entryIndex = 0;
        std::int64_t firstByte = 0;
        std::int64_t endByte = 0;        // one past the last
        std::int64_t nextByte = 0;       // the first not yet written
        std::int64_t unreadableSectors = 0;
        std::int64_t firstUnreadableSector = -1;
        std::unique_ptr<PassFile> file;
        bool open = true;   // holds a handle: created, or written since it last rested
        bool ended = false;  // failed, left out or handed to the finisher this chunk
        std::vector<SectorRange> unreadable;  // the unreadable sectors, for a file held
        std::optional<std::int64_t> heldFrom;  // the volume's byte from which the file is held
        std::array<std::uint8_t, kFileHeadBytes> head{};  // the file's first bytes, for a follower
    };
    // A held file a follower writes on, from the break it is held from.
    struct Followed {
        std::int32_t entryIndex = 0;
        PassFile* file = nullptr;  // the open or held record's
        std::unique_ptr<FragmentFollower> follower;
        std::vector<SectorRange> taken;
        std::int64_t bytesTaken = 0;
    };
    // The file is held from its break: a follower takes it on from there when one is given.
    void holdFromBreak(OpenFile& open, std::int64_t heldFromByte);
    // The piece for the open files, then for the followers; shared (nullptr: lent for the
    // call), the followers' writes keep it instead of a copy.
    void scanned(std::int64_t firstSector, std::span<const std::uint8_t> bytes, const ByteBuffer* shared,
                 std::span<const SectorRange> unreadable);
    // The followers have the piece; what each takes goes to the writing threads for its file.
    void feedFollowers(std::int64_t chunkFirstByte, std::span<const std::uint8_t> bytes, const ByteBuffer* shared,
                       std::span<const SectorRange> unreadable);
    // The follower took byteCount bytes of the volume from volumeFirstByte on for the file.
    void noteTaken(Followed& followed, std::int64_t volumeFirstByte, std::int64_t byteCount);
    // The entry's file is followed no more, and the caller's again once what was handed over
    // for it is written.
    void stopFollowing(std::int32_t entryIndex);
    // Writes the file's part of the chunk; false when the file ended (failed or whole).
    bool feed(OpenFile& open, std::int64_t chunkFirstByte, std::span<const std::uint8_t> bytes,
              std::span<const SectorRange> unreadable);
    void end(OpenFile& open, PassFileEnd::Kind kind, const std::string& error, bool partialRemoved);
    // The file goes to the held ones, resting.
    void hold(OpenFile& open);
    // Tells of the files the finisher has finished since the last look.
    void reportFinished();
    // Makes room for one more open file under the bound: rests the ones written longest ago.
    void makeRoomForOneMore();
    // The file leaves the ones counted open (it ended, or the finisher has it).
    void leavesOpenFiles(OpenFile& open);

    Hooks hooks_;
    std::vector<OpenFile> open_;  // in the order listed
    std::deque<OpenFile> finishing_;  // whole, handed to the finisher, in the order handed over
    std::vector<HeldPassFile> held_;
    std::vector<Followed> following_;  // at most kMostFollowing
    // Followers done, by entry, with what they wrote for their files' completion.
    std::unordered_map<std::int32_t, Followed> followedBefore_;
    // Writes what the followers take; made with the first follower. Every file a follower
    // has is touched only through it until it is done (waitUntilDone).
    std::unique_ptr<FollowedFileWrites> followedWrites_;
    // The first bytes of the files listed lately, sorted: the followers pass over their
    // clusters. Those below the piece at hand, less a cluster, are let go.
    std::vector<std::int64_t> entryStarts_;
    // Declared after the records it works on: it is destroyed first, finishing every file it
    // holds while their records are still there.
    FileFinisher finisher_;
    std::int64_t bytesWritten_ = 0;
    std::int32_t filesSaved_ = 0;
    std::size_t openCount_ = 0;            // files of open_ that hold a handle
    std::deque<std::int32_t> openedOrder_;  // their entries, the longest open first (some stale)
};

}  // namespace vantrel
