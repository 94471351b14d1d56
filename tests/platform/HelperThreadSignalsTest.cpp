// A signal that ends the process, sent while helper threads run, is handled on a thread that
// did not leave it to others: the main thread, which makes the files the handler removes.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/SystemServices.h"

namespace vantrel {
namespace {

std::atomic<pthread_t> handledOn{};
std::atomic<bool> handled{false};

extern "C" void noteHandler(int) {
    handledOn.store(pthread_self());
    handled.store(true);
}

// In a child, so that the test process keeps its handlers and its threads. The child's main
// thread keeps the signal from itself as well, so that the only thread left to take it is the
// one made last, after the helpers: the kernel would otherwise hand it to the first of them.
TEST(HelperThreadSignals, EndingSignalsGoToTheThreadThatKeptThem) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sigaction action {};
        action.sa_handler = noteHandler;
        sigemptyset(&action.sa_mask);
        if (::sigaction(SIGTERM, &action, nullptr) != 0) ::_exit(10);
        std::atomic<bool> stop{false};
        std::atomic<int> ready{0};
        std::thread helpers[2];
        for (std::thread& helper : helpers)
            helper = std::thread([&] {
                platform::leaveEndingSignalsToOtherThreads();
                ready.fetch_add(1);
                while (!stop.load()) {
                }
            });
        while (ready.load() < 2) {
        }
        std::atomic<pthread_t> receiverThread{};
        std::thread receiver([&] {
            receiverThread.store(pthread_self());
            while (!stop.load()) ::usleep(1000);
        });
        platform::leaveEndingSignalsToOtherThreads();
        while (pthread_equal(receiverThread.load(), pthread_t{})) {
        }
        ::kill(::getpid(), SIGTERM);
        for (int waited = 0; !handled.load() && waited < 5000; ++waited) ::usleep(1000);
        stop.store(true);
        for (std::thread& helper : helpers) helper.join();
        receiver.join();
        if (!handled.load()) ::_exit(11);
        ::_exit(pthread_equal(handledOn.load(), receiverThread.load()) ? 0 : 12);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no handler, 11: never handled, 12: handled on a helper";
}

}  // namespace
}  // namespace vantrel
