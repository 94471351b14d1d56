#include "output/FileFinisher.h"

#include "platform/SystemServices.h"

namespace vantrel {

FileFinisher::~FileFinisher() {
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void FileFinisher::handOver(Finish finish) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
    waiting_.push_back(std::move(finish));
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    lock.unlock();
    changed_.notify_all();
}

std::vector<bool> FileFinisher::takeFinished() {
    std::lock_guard lock(mutex_);
    std::vector<bool> outcomes;
    outcomes.swap(finished_);
    return outcomes;
}

void FileFinisher::waitForAll() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && running_ == 0; });
}

void FileFinisher::work() {
    platform::leaveEndingSignalsToOtherThreads();
    std::unique_lock lock(mutex_);
    for (;;) {
        // Files handed over before a stop are still finished: they are whole.
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        Finish finish = std::move(waiting_.front());
        waiting_.pop_front();
        running_ = 1;
        lock.unlock();
        const bool finished = finish();
        lock.lock();
        running_ = 0;
        finished_.push_back(finished);
        changed_.notify_all();
    }
}

}  // namespace vantrel
