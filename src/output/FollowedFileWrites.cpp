/*
 * Queues each file's bytes on one of several lanes, each with its own thread, and writes them
 * there in the order they were handed over. One mutex guards the queues, the busy flags and the
 * count of waiting bytes, and is released while a thread writes. The destructor drains the queues
 * before it stops and joins the threads.
 */
#include "output/FollowedFileWrites.h"

#include "output/OnePassWriter.h"
#include "platform/SystemServices.h"

namespace vantrel {

FollowedFileWrites::FollowedFileWrites(std::size_t threadCount) {
    for (std::size_t i = 0; i < (threadCount == 0 ? 1 : threadCount); ++i) lanes_.push_back(std::make_unique<Lane>());
}

FollowedFileWrites::~FollowedFileWrites() {
    waitUntilDone();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (const auto& lane : lanes_) lane->jobCame.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void FollowedFileWrites::write(std::int32_t fileKey, PassFile& file, std::vector<ByteBuffer> parts) {
    Job job{&file, std::move(parts), 0};
    for (const ByteBuffer& part : job.parts) job.bytes += static_cast<std::int64_t>(part.size());
    Lane& lane = *lanes_[static_cast<std::size_t>(fileKey) % lanes_.size()];
    {
        std::unique_lock lock(mutex_);
        // The count includes the job being written. With 1 MiB waiting, 512 KiB more just fits and
        // 600 KiB waits. A job above the limit by itself goes in once nothing waits, or it would
        // wait forever.
        jobDone_.wait(lock, [&] { return waitingBytes_ == 0 || waitingBytes_ + job.bytes <= kMostWaitingBytes; });
        waitingBytes_ += job.bytes;
        lane.jobs.push_back(std::move(job));
        if (threads_.empty())
            for (const auto& each : lanes_) threads_.emplace_back([this, &one = *each] {
                    platform::leaveEndingSignalsToOtherThreads();
                    work(one);
                });
    }
    lane.jobCame.notify_one();
}

void FollowedFileWrites::waitUntilDone() {
    std::unique_lock lock(mutex_);
    jobDone_.wait(lock, [this] {
        // A job leaves its queue before it is written, so an empty queue alone does not mean done.
        for (const auto& lane : lanes_)
            if (!lane->jobs.empty() || lane->busy) return false;
        return true;
    });
}

void FollowedFileWrites::work(Lane& lane) {
    std::unique_lock lock(mutex_);
    for (;;) {
        lane.jobCame.wait(lock, [&] { return stopping_ || !lane.jobs.empty(); });
        // Stopping ends the thread only once its queue is empty.
        if (lane.jobs.empty()) return;
        Job job = std::move(lane.jobs.front());
        lane.jobs.pop_front();
        lane.busy = true;
        lock.unlock();
        // A failure stays with the file (its error), for its completion to tell.
        for (const ByteBuffer& part : job.parts)
            if (!job.file->write(part.bytes())) break;
        // The file is made durable only once reassembly has its fragments: the device takes
        // its bytes meanwhile, as it takes those of the files finished while the pass reads.
        std::int64_t& unhinted = lane.bytesSinceWriteBack[job.file];
        unhinted += job.bytes;
        if (unhinted >= kWriteBackBytes) {
            job.file->startWritingBack();
            unhinted = 0;
        }
        job.file->rest();
        // The shared bytes are let go before the room is announced, so a woken hand-over finds
        // them released.
        job.parts.clear();
        lock.lock();
        lane.busy = false;
        waitingBytes_ -= job.bytes;
        jobDone_.notify_all();
    }
}

}  // namespace vantrel
