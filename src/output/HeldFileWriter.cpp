#include "output/HeldFileWriter.h"

#include <optional>

#include "disk/Geometry.h"
#include "disk/SectorReader.h"
#include "output/FileFinisher.h"
#include "output/HeldFile.h"

namespace vantrel {

HeldFileWriter::~HeldFileWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void HeldFileWriter::complete(HeldPassFile file, std::vector<SectorRange> extents, std::string name) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back({std::move(file), std::move(extents), std::move(name)});
        if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    }
    changed_.notify_all();
}

std::vector<HeldFileWriter::Done> HeldFileWriter::finishAll() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && running_ == 0; });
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
    FileFinisher finisher;
    struct Finishing {
        HeldPassFile file;
        Done done;
    };
    std::deque<Finishing> finishing;
    std::vector<Done> finished;
    const auto takeFinished = [&] {
        for (const bool saved : finisher.takeFinished()) {
            Finishing one = std::move(finishing.front());
            finishing.pop_front();
            one.done.saved = saved;
            if (saved) one.done.fileName = one.file.file->savedName();
            else one.done.error = one.file.file->error();
            finished.push_back(std::move(one.done));
        }
    };

    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // stopping, every file handed over done
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        running_ = 1;
        lock.unlock();

        if (!device) device.emplace(reader, driveLetter_, 0, kSectorBytes);
        Done done{job.file.entryIndex, job.name, {}, false, {}, {}};
        done.copy = completeHeldFile(job.file, job.extents, reader, *device);
        if (!done.copy.ok()) {
            job.file.file->discard();
            finished.push_back(std::move(done));
        } else {
            job.file.file->rename(job.name);
            PassFile* const passFile = job.file.file.get();
            finishing.push_back({std::move(job.file), std::move(done)});
            finisher.handOver([passFile] { return passFile->finish(); });
        }
        takeFinished();
        // Once nothing waits, every file is made durable before the outcomes are told.
        bool last = false;
        {
            std::lock_guard peek(mutex_);
            last = waiting_.empty();
        }
        if (last) {
            finisher.waitForAll();
            takeFinished();
        }

        lock.lock();
        for (Done& one : finished) done_.push_back(std::move(one));
        finished.clear();
        bytesRead_ = reader.bytesReadTotal();
        // A file handed over after the look above is taken next; its predecessors may still
        // be flushing until then.
        running_ = finishing.empty() ? 0 : 1;
        changed_.notify_all();
    }
}

}  // namespace vantrel
