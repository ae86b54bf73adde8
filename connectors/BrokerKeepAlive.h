// The keep-alive thread of stream mode: while the host processes a message the client has only its
// status line, so every interval the thread lets the filter send a line that keeps the client waiting.
// Stop always joins the thread: nothing of it runs once Stop has returned.
#pragma once

#include "platform/com/Types.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CKVBBrokerKeepAlive {
public:
    // How long the client may wait without a byte; mail clients commonly give up after 30 to 60 seconds.
    static constexpr std::chrono::milliseconds kDefaultInterval{15000};

    CKVBBrokerKeepAlive() = default;
    CKVBBrokerKeepAlive(const CKVBBrokerKeepAlive&) = delete;
    CKVBBrokerKeepAlive& operator=(const CKVBBrokerKeepAlive&) = delete;
    ~CKVBBrokerKeepAlive() { Stop(); }

    // Takes effect at the next Start.
    void SetInterval(std::chrono::milliseconds interval) { interval_ = interval; }
    std::chrono::milliseconds Interval() const { return interval_; }

    // Starts the thread unless it runs. After each interval it calls tick with the seconds waited
    // before the previous tick (0 at the first); tick returning false ends the thread.
    void Start(std::function<bool(LONG waited)> tick);
    void Stop();
    bool Running() const { return thread_.joinable(); }

private:
    void Run(std::function<bool(LONG)> tick, std::chrono::milliseconds interval);

    std::chrono::milliseconds interval_ = kDefaultInterval;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};
