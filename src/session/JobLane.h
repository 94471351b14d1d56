#pragma once
// A thread of its own and the jobs one other thread hands it, in a ring of kDepth: the jobs of
// the scan's helpers (the cluster index fed from the pieces, pieces read ahead from the
// system's cache). A job comes every 10 to 30 µs while a cached volume is scanned, so handing
// one over must cost far less: both sides wait by spinning for a short while before they
// sleep, since a condition variable alone cost a sleep and a wake-up per job.
//
// One thread posts and collects; the lane's thread runs work(job) on each job in turn. A job
// may be collected (its result moved out) once it is done, and must be before kDepth later
// jobs are posted; a lane whose jobs are never collected just lets them be overwritten.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/SystemServices.h"

namespace vantrel {

template <typename Job, std::size_t kDepth>
class JobLane {
public:
    // work runs on the lane's thread; what it throws ends the lane (failure() tells, and the
    // jobs posted after it are dropped undone).
    template <typename Work>
    explicit JobLane(Work work) : worker_([this, work]() mutable { run(work); }) {}
    ~JobLane() { end(); }
    JobLane(const JobLane&) = delete;
    JobLane& operator=(const JobLane&) = delete;

    // Waits while kDepth jobs are not done; returns the job's ticket.
    std::uint64_t post(Job job) {
        const std::uint64_t ticket = posted_.load(std::memory_order_relaxed);
        waitUntil([&] { return ticket - done_.load() < kDepth || failed_.load(); }, posterAsleep_, roomMade_);
        ring_[ticket % kDepth] = std::move(job);
        posted_.store(ticket + 1);
        wake(workerAsleep_, jobCame_);
        return ticket;
    }

    // Waits until the job of the ticket is done and moves it out; a job the lane dropped
    // after a failure comes back as posted.
    Job collect(std::uint64_t ticket) {
        waitUntil([&] { return done_.load() > ticket || failed_.load(); }, posterAsleep_, roomMade_);
        return std::move(ring_[ticket % kDepth]);
    }

    // Every job posted is done (or dropped) and the thread has ended.
    void end() {
        if (!worker_.joinable()) return;
        ending_.store(true);
        wake(workerAsleep_, jobCame_);
        worker_.join();
    }
    const std::exception_ptr& failure() const { return failure_; }

private:
    // A job every 10 to 30 µs while a cached volume is scanned, every few milliseconds from a
    // real device: past this, waiting is better done asleep. On a machine of two or three
    // processors a spinning thread would take the processor the thread it waits for needs.
    static std::chrono::microseconds spinTime() {
        static const std::chrono::microseconds time{platform::processorsToRunOn() >= 4 ? 200 : 0};
        return time;
    }

    template <typename Work>
    void run(Work& work) {
        platform::leaveEndingSignalsToOtherThreads();
        std::uint64_t done = 0;
        // Jobs that came far apart will come so again: the lane then sleeps at once rather
        // than spin for nothing (a scan slowed by its walks hands over a piece every few
        // hundred microseconds).
        auto lastCame = std::chrono::steady_clock::now();
        bool cameClose = true;
        try {
            for (;;) {
                waitUntil([&] { return posted_.load() != done || ending_.load(); }, workerAsleep_, jobCame_,
                          cameClose ? spinTime() : std::chrono::microseconds(0));
                if (posted_.load() == done) return;  // ending, and every job is done
                const auto came = std::chrono::steady_clock::now();
                cameClose = came - lastCame <= spinTime();
                lastCame = came;
                work(ring_[done % kDepth]);
                done_.store(++done);
                wake(posterAsleep_, roomMade_);
            }
        } catch (...) {
            failure_ = std::current_exception();
            failed_.store(true);
            wake(posterAsleep_, roomMade_);
        }
    }

    // Spins, then sleeps on the condition, until ready() holds. The flag is raised before
    // ready() is tested again, and the other side tests the flag after it made ready() hold
    // (both in the one total order of these atomics): one of the two always sees the other,
    // so no wake-up is lost.
    template <typename Ready>
    void waitUntil(const Ready& ready, std::atomic<bool>& asleep, std::condition_variable& woken,
                   std::chrono::microseconds spin = spinTime()) {
        const auto spinUntil = std::chrono::steady_clock::now() + spin;
        for (unsigned tries = 1;; ++tries) {
            if (ready()) return;
            if (tries % 64 == 0 && std::chrono::steady_clock::now() >= spinUntil) break;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        asleep.store(true);
        woken.wait(lock, ready);
        asleep.store(false);
    }

    void wake(std::atomic<bool>& asleep, std::condition_variable& woken) {
        if (!asleep.load()) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        woken.notify_one();
    }

    std::array<Job, kDepth> ring_;
    std::atomic<std::uint64_t> posted_{0};  // written by the posting thread
    std::atomic<std::uint64_t> done_{0};    // written by the lane's thread
    std::atomic<bool> ending_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> workerAsleep_{false};
    std::atomic<bool> posterAsleep_{false};
    std::mutex mutex_;
    std::condition_variable jobCame_;
    std::condition_variable roomMade_;
    std::exception_ptr failure_;  // written by the lane's thread before failed_
    std::thread worker_;          // last: it starts once everything above is made
};

}  // namespace vantrel
