// One thread that runs its owner's jobs one at a time: the owner starts a job, works meanwhile, and waits
// for it before it starts another or touches what the job uses. The thread is made by the first Start
// and ended by the destructor, which waits for the job under way.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vlm::host {

class BackgroundJob {
public:
    BackgroundJob() = default;
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Runs job on the thread; a job started before is waited for first. The job must not throw.
    void Start(std::function<void()> job);
    // Returns once the job started last has run (at once when none was started).
    void Wait();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_; // set while a job waits or runs
    bool ending_ = false;
    std::thread thread_;
};

} // namespace vlm::host
