// BackgroundJob: its jobs run one at a time, in the order started, on one thread apart from the owner's;
// Wait returns once the job started last has run, and so does the destructor.
#include "host/check/BackgroundJob.h"

#include <gtest/gtest.h>

#include <future>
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

} // namespace
