#pragma once
// Completes the files a recovery held back (HeldFile.h) on a thread of its own, reading
// through a reader of its own, and makes each durable under its name while the next one is
// written: the files rebuilt first are being written while reassembly still works out the
// fragments of the later ones. Outcomes come back in the order the files were handed over.

#include <condition_variable>
#include <cstdint>
#include <deque>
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

    explicit HeldFileWriter(DriveLetter driveLetter) : driveLetter_(std::move(driveLetter)) {}
    ~HeldFileWriter();  // completes every file handed over first
    HeldFileWriter(const HeldFileWriter&) = delete;
    HeldFileWriter& operator=(const HeldFileWriter&) = delete;

    // The file is completed to the extents' bytes and finished under name.
    void complete(HeldPassFile file, std::vector<SectorRange> extents, std::string name);
    // Waits for every file handed over; their outcomes, in that order.
    std::vector<Done> finishAll();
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
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> waiting_;
    std::vector<Done> done_;
    std::size_t running_ = 0;  // 0 or 1: the job being done now
    std::int64_t bytesRead_ = 0;
    bool stopping_ = false;
    std::thread worker_;  // started with the first file
};

}  // namespace vantrel
