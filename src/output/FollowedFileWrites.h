#pragma once
// Writes the bytes the pass's followers take for held files (OnePassWriter.h) on threads of
// their own, so that the scan's reading thread only decides what to write: copying a gigabyte
// into the system's cache costs a processor about as long as reading it from there. The bytes
// are shared with the scan's piece (no copy); each file's writes keep their order (a file is
// always written by the same thread). A write that fails leaves the file's own error set, and
// every later write and its completion fail with it, so nothing is lost silently.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "disk/ByteBuffer.h"

namespace vantrel {

class PassFile;

class FollowedFileWrites {
public:
    // Bytes handed over and not yet written, at most, before hand-over waits: the pieces held
    // away from the reader, which reuses a few pieces' storage while nobody holds it.
    static constexpr std::int64_t kMostWaitingBytes = 1536 << 10;
    // A file's bytes written before the device is asked to start on them.
    static constexpr std::int64_t kWriteBackBytes = 4 << 20;

    explicit FollowedFileWrites(std::size_t threadCount);
    ~FollowedFileWrites();  // writes what was handed over first
    FollowedFileWrites(const FollowedFileWrites&) = delete;
    FollowedFileWrites& operator=(const FollowedFileWrites&) = delete;

    // Appends the parts to the file, in order, after what was handed over for it before; then
    // starts the file's bytes on their way to the device and lets go of its handle.
    void write(std::int32_t fileKey, PassFile& file, std::vector<ByteBuffer> parts);
    // Returns once everything handed over is done; the files are the caller's again.
    void waitUntilDone();

private:
    struct Job {
        PassFile* file = nullptr;
        std::vector<ByteBuffer> parts;
        std::int64_t bytes = 0;
    };
    struct Lane {
        std::deque<Job> jobs;
        bool busy = false;
        std::condition_variable jobCame;
        std::unordered_map<const PassFile*, std::int64_t> bytesSinceWriteBack;
    };
    void work(Lane& lane);

    std::mutex mutex_;
    std::condition_variable jobDone_;  // for a hand-over waiting for room, and waitUntilDone
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::int64_t waitingBytes_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // started with the first job
};

}  // namespace vantrel
