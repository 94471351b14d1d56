#pragma once
// Completes the files a recovery held back (HeldFile.h) on threads of their own, each reading
// through a reader of its own and making its files durable under their names while it writes
// the next: the files rebuilt first are being written while reassembly still works out the
// fragments of the later ones. Copying a file is two copies of its bytes in memory (from the
// system's cache, into the output's), which one thread does at about 2 GB/s: a few threads
// keep up with a device that writes faster. Outcomes come in no set order.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "disk/SectorRange.h"
#include "output/EntryCopier.h"
#include "output/OnePassWriter.h"
#include "platform/DriveLetter.h"

namespace vantrel {

class HeldFileWriter {
public:
    struct Done {
        std::int32_t entryIndex = 0;
        std::string entryName;
        CopyResult copy;          // reading the rest and writing it (not ok: the file is removed)
        bool saved = false;       // and then durable under its finished name
        std::string error;        // why not, when the copy went well but finishing did not
        std::string fileName;     // the name it got, when saved
    };

    static constexpr std::size_t kThreads = 4;

    explicit HeldFileWriter(DriveLetter driveLetter, std::size_t threadCount = kThreads)
        : driveLetter_(std::move(driveLetter)), threadCount_(threadCount == 0 ? 1 : threadCount) {}
    ~HeldFileWriter();  // completes every file handed over first
    HeldFileWriter(const HeldFileWriter&) = delete;
    HeldFileWriter& operator=(const HeldFileWriter&) = delete;

    // The file is completed to the extents' bytes and finished under name.
    void complete(HeldPassFile file, std::vector<SectorRange> extents, std::string name);
    // Waits for every file handed over; their outcomes, the ones not told before. whileWaiting
    // (a progress line) runs every interval until then, on the caller's thread.
    std::vector<Done> finishAll(const std::function<void()>& whileWaiting = {},
                                std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    // Bytes the writer's own reads took from the volume so far.
    std::int64_t bytesRead() const;

private:
    struct Job {
        HeldPassFile file;
        std::vector<SectorRange> extents;
        std::string name;
    };
    void work();

    DriveLetter driveLetter_;
    std::size_t threadCount_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> waiting_;
    std::vector<Done> done_;
    std::size_t busy_ = 0;  // threads writing a file, or making theirs durable
    std::int64_t bytesRead_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;  // started with the first file
};

}  // namespace vantrel
