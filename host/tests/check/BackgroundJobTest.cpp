// BackgroundJob: its jobs run one at a time, in the order started, on one thread apart from the owner's;
// Wait returns once the job started last has run, and so does the destructor.
#include "host/check/BackgroundJob.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace {

TEST(BackgroundJob, RunsTheJobsInTurnOnOneThreadOfItsOwnAndWaitsForTheLast) {
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::promise<void> release;
    {
        vlm::host::BackgroundJob job;
        job.Wait(); // nothing started: at once
        job.Start([&, released = release.get_future().share()] {
            released.wait();
            ran.push_back(1);
            threads.push_back(std::this_thread::get_id());
        });
        EXPECT_TRUE(ran.empty());
        release.set_value();
        // Starts once the first has run.
        job.Start([&] {
            ran.push_back(2);
            threads.push_back(std::this_thread::get_id());
        });
        job.Wait();
        EXPECT_EQ(ran, (std::vector<int>{1, 2}));
        job.Start([&] { ran.push_back(3); });
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

// Starts a job with no address space left for a thread's stack, waits, and exits 0 when Start failed
// and the wait returned. A Wait that hangs ends the process by its alarm instead.
[[noreturn]] void StartWithoutRoomForAThread() {
    alarm(10);
    // Larger than any stack glibc keeps from ended threads, so the stack must be mapped anew.
    pthread_attr_t larger;
    pthread_attr_init(&larger);
    pthread_attr_setstacksize(&larger, std::size_t{64} << 20);
    pthread_setattr_default_np(&larger);
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1u << 20);
    const rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
    vlm::host::BackgroundJob job;
    bool failed = false;
    try {
        job.Start([] {});
    } catch (const std::system_error&) {
        failed = true;
    }
    job.Wait();
    std::_Exit(failed ? 0 : 2);
}

// A thread that cannot be made fails Start and leaves no job behind for Wait to wait for: the owner runs
// the job itself and goes on.
TEST(BackgroundJob, AThreadThatCannotBeMadeFailsStartAndLeavesNothingToWaitFor) {
    EXPECT_EXIT(StartWithoutRoomForAThread(), ::testing::ExitedWithCode(0), "");
}

} // namespace
