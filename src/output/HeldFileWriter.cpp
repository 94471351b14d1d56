/*
 * Worker threads take held files from one shared queue, complete each to its extents, and pass it
 * to a finisher of their own while they start on the next. Outcomes gather in a list private to
 * the thread and move to the shared one under the mutex. A caller waiting for the end sees it when
 * the queue is empty and no thread counts itself busy.
 */
#include "output/HeldFileWriter.h"

#include <optional>

#include "disk/Geometry.h"
#include "disk/SectorReader.h"
#include "output/FileFinisher.h"
#include "output/HeldFile.h"
#include "platform/SystemServices.h"

namespace vantrel {

HeldFileWriter::~HeldFileWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void HeldFileWriter::complete(HeldPassFile file, std::vector<SectorRange> extents, std::string name) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back({std::move(file), std::move(extents), std::move(name)});
        if (workers_.empty())
            for (std::size_t i = 0; i < threadCount_; ++i) workers_.emplace_back([this] {
                    platform::leaveEndingSignalsToOtherThreads();
                    work();
                });
    }
    changed_.notify_one();
}

std::vector<HeldFileWriter::Done> HeldFileWriter::finishAll(const std::function<void()>& whileWaiting,
                                                            std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    const auto allDone = [this] { return waiting_.empty() && busy_ == 0; };
    if (!whileWaiting) {
        changed_.wait(lock, allDone);
    } else {
        // The lock is released around the callback so that workers can take files and report
        // meanwhile. At 100 ms, work lasting 350 ms gives about three calls if the callback itself
        // is quick.
        while (!changed_.wait_for(lock, interval, allDone)) {
            lock.unlock();
            whileWaiting();
            lock.lock();
        }
    }
    std::vector<Done> done;
    done.swap(done_);
    return done;
}

std::int64_t HeldFileWriter::bytesRead() const {
    std::lock_guard lock(mutex_);
    return bytesRead_;
}

void HeldFileWriter::work() {
    // The reader, the device it holds open and the finisher are this thread's alone.
    SectorReader reader;
    std::optional<SectorReader::ChunkCursor> device;
    struct Finishing {
        HeldPassFile file;
        Done done;
    };
    std::deque<Finishing> finishing;
    // Declared after the files it finishes: it is destroyed first, finishing what it holds
    // while they are still there.
    FileFinisher finisher;
    std::vector<Done> finished;
    std::int64_t bytesCounted = 0;
    const auto takeFinished = [&] {
        // Results carry no file, so each is matched to the front of the queue: files must enter it
        // in the order they are handed to the finisher.
        for (const bool saved : finisher.takeFinished()) {
            Finishing one = std::move(finishing.front());
            finishing.pop_front();
            one.done.saved = saved;
            if (saved) one.done.fileName = one.file.file->savedName();
            else one.done.error = one.file.file->error();
            finished.push_back(std::move(one.done));
        }
    };
    // Under the lock: what this thread has finished becomes the writer's.
    const auto tell = [&] {
        for (Done& one : finished) done_.push_back(std::move(one));
        finished.clear();
        // Adds only what was read since the last time: reader totals of 10 MiB and then 16 MiB add
        // 10 and then 6.
        bytesRead_ += reader.bytesReadTotal() - bytesCounted;
        bytesCounted = reader.bytesReadTotal();
    };

    std::unique_lock lock(mutex_);
    ++busy_;  // from here until it has nothing in hand
    for (;;) {
        if (waiting_.empty()) {
            if (!finishing.empty()) {
                // Nothing more to write for now: what this thread wrote is made durable first.
                lock.unlock();
                finisher.waitForAll();
                takeFinished();
                lock.lock();
                tell();
                // Files may have been queued while the lock was released, so the queue is looked
                // at again before this thread counts as idle.
                continue;
            }
            // Reached only with nothing left to finish and every outcome told, so a count of zero
            // means the outcomes are complete.
            --busy_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;  // stopping, every file handed over done
            ++busy_;
        }
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();

        // Opened with the thread's first file and kept for the later ones.
        if (!device) device.emplace(reader, driveLetter_, 0, kSectorBytes);
        Done done{job.file.entryIndex, job.name, {}, false, {}, {}};
        done.copy = completeHeldFile(job.file, job.extents, reader, *device);
        // A failed copy never reaches the finisher: its outcome keeps saved false, and the reason
        // stays in copy.
        if (!done.copy.ok()) {
            job.file.file->discard();
            finished.push_back(std::move(done));
        } else {
            job.file.file->rename(job.name);
            // Taken before the move, which hands on ownership but leaves the object where it is.
            // The entry in finishing keeps it alive until its result is taken.
            PassFile* const passFile = job.file.file.get();
            finishing.push_back({std::move(job.file), std::move(done)});
            finisher.handOver([passFile] { return passFile->finish(); });
        }
        takeFinished();

        lock.lock();
        tell();
    }
}

}  // namespace vantrel
