// How many threads can work at once is what the process may run on, not what the machine
// has: a container or taskset that narrows it must narrow the scan's helper threads too.

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

#include "platform/SystemServices.h"

namespace vantrel {
namespace {

TEST(ProcessorsToRunOn, FollowTheAffinityOfTheThreadThatAsks) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(platform::processorsToRunOn(), static_cast<unsigned>(CPU_COUNT(&all)));
    // On a thread of its own, so that the test's own affinity stays as it was.
    unsigned narrowed = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        if (::sched_setaffinity(0, sizeof(one), &one) == 0) narrowed = platform::processorsToRunOn();
    }).join();
    EXPECT_EQ(narrowed, 1U);
}

}  // namespace
}  // namespace vantrel
