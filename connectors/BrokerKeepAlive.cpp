/*
 * Runs one worker thread that waits on a condition variable and calls a callback after each full
 * interval, until the callback returns false or Stop sets a flag. Stop sets the flag under the
 * mutex, so the wait cannot miss it, then joins.
 */
#include "connectors/BrokerKeepAlive.h"

#include <algorithm>

void CKVBBrokerKeepAlive::Start(std::function<bool(LONG)> tick) {
    if (thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread(&CKVBBrokerKeepAlive::Run, this, std::move(tick), interval_);
}

void CKVBBrokerKeepAlive::Stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void CKVBBrokerKeepAlive::Run(std::function<bool(LONG)> tick, std::chrono::milliseconds interval) {
    // The header value counts seconds; a shortened interval still counts up.
    const LONG step = std::max<LONG>(1, static_cast<LONG>(interval.count() / 1000));
    LONG waited = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (wake_.wait_for(lock, interval, [this] { return stop_; }))
            return;
        // Released so that Stop can set the flag during a long tick; its join then waits for tick
        // to return.
        lock.unlock();
        bool goOn = tick(waited);
        lock.lock();
        if (!goOn)
            return;
        waited += step;
    }
}
