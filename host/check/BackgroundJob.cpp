#include "host/check/BackgroundJob.h"

#include <utility>

namespace vlm::host {

BackgroundJob::~BackgroundJob() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundJob::Start(std::function<void()> job) {
    Wait();
    // Made before the job is set: a thread that cannot be made leaves no job for Wait to wait for.
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
    }
    changed_.notify_all();
}

void BackgroundJob::Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !job_; });
}

void BackgroundJob::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return job_ || ending_; });
        if (!job_)
            return;
        lock.unlock();
        job_();
        lock.lock();
        job_ = nullptr;
        changed_.notify_all();
    }
}

} // namespace vlm::host
