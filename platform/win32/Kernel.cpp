#include "platform/win32/Kernel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <unordered_map>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
struct Threads {
    std::unordered_map<DWORD, std::shared_ptr<vlm::ThreadState>> running;
};

// Never destroyed: threads still running at exit keep using them.
Threads& threads() {
    static Threads* t = new Threads;
    return *t;
}

std::atomic<DWORD> lastThreadId{0};

// Ends the thread's part also for threads the platform did not start.
struct CurrentSlot {
    std::shared_ptr<vlm::ThreadState> state;
    ~CurrentSlot() {
        if (state)
            vlm::EndThread(*state);
    }
};
thread_local CurrentSlot current;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit integer");

// Sleeps while word still reads seen: until a wake, the deadline (on the steady clock, which is
// CLOCK_MONOTONIC) or spuriously.
void FutexWaitWhile(std::atomic<uint32_t>& word, uint32_t seen,
                    const std::chrono::steady_clock::time_point* deadline) {
    timespec until{};
    if (deadline) {
        const auto since = deadline->time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        until.tv_sec = static_cast<time_t>(seconds.count());
        until.tv_nsec = static_cast<long>(std::chrono::nanoseconds(since - seconds).count());
    }
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, seen,
            deadline ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeOne(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Counts one wake and, when thread is asleep or about to be, wakes it. With the sleeper's order
// (asleep set, then the word read) one of the two sees the other's write, so no wake is lost.
void WakeThread(vlm::ThreadState& thread) {
    thread.wakes.fetch_add(1);
    if (thread.asleep.load())
        FutexWakeOne(thread.wakes);
}
} // namespace

std::mutex& vlm::KernelMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

void vlm::KernelLock::unlock() {
    lock_.unlock();
    DeliverWakes();
}

void vlm::KernelLock::Sleep(ThreadState& self) {
    Park(self, nullptr);
}

void vlm::KernelLock::SleepUntil(ThreadState& self, std::chrono::steady_clock::time_point deadline) {
    Park(self, &deadline);
}

void vlm::KernelLock::Park(ThreadState& self, const std::chrono::steady_clock::time_point* deadline) {
    // Read under the mutex: a change made after this point comes with a wake that moves the word.
    const uint32_t seen = self.wakes.load();
    unlock();
    self.asleep.store(true);
    if (self.wakes.load() == seen)
        FutexWaitWhile(self.wakes, seen, deadline);
    self.asleep.store(false);
    lock();
}

void vlm::KernelLock::Wake(ThreadState& thread) {
    for (std::size_t i = 0; i < wakeCount_; ++i)
        if (wakes_[i].get() == &thread)
            return;
    if (wakeCount_ == kHeldWakes)
        WakeThread(thread);
    else
        wakes_[wakeCount_++] = thread.shared_from_this();
}

void vlm::KernelLock::DeliverWakes() {
    for (std::size_t i = 0; i < wakeCount_; ++i) {
        WakeThread(*wakes_[i]);
        wakes_[i].reset();
    }
    wakeCount_ = 0;
}

void vlm::Waitable::WakeWaiters(KernelLock& lock) {
    for (ThreadState* waiter : waiters)
        lock.Wake(*waiter);
}

vlm::ThreadState& vlm::CurrentThread() {
    if (!current.state)
        AdoptThread(RegisterThread());
    return *current.state;
}

std::shared_ptr<vlm::ThreadState> vlm::RegisterThread() {
    auto state = std::make_shared<ThreadState>();
    state->id = ++lastThreadId;
    KernelLock lock;
    threads().running.emplace(state->id, state);
    return state;
}

void vlm::AdoptThread(std::shared_ptr<ThreadState> state) {
    current.state = std::move(state);
}

void vlm::EndThread(ThreadState& thread) {
    KernelLock lock;
    if (thread.ended)
        return;
    thread.ended = true;
    threads().running.erase(thread.id);
    for (auto& object : thread.owned)
        object->OwnerEnded(lock);
    thread.owned.clear();
    DropThreadWindows(thread);
    for (auto& message : thread.sent)
        Reply(lock, *message, 0);
    thread.sent.clear();
    thread.posted.clear();
    thread.quitRequested = false;
}

std::shared_ptr<vlm::ThreadState> vlm::FindThread(DWORD id) {
    auto it = threads().running.find(id);
    return it == threads().running.end() ? nullptr : it->second;
}

void vlm::Reply(KernelLock& lock, SentMessage& message, LRESULT result) {
    message.result = result;
    message.done = true;
    lock.Wake(*message.sender);
}

bool vlm::ResolveWaitables(const HANDLE* handles, DWORD count, bool all, WaitObjects& out) {
    for (DWORD i = 0; i < count; ++i) {
        auto object = HandleObjectAs<Waitable>(handles[i]);
        if (!object)
            return false;
        auto resolved = out.objects.begin() + out.count;
        if (all && std::find(out.objects.begin(), resolved, object.get()) != resolved) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        *resolved = object.get();
        out.held[out.count++] = std::move(object);
    }
    return true;
}

namespace {
// Takes every object at once; the answer names the first abandoned mutex among them.
DWORD TakeAll(vlm::ThreadState& self, std::span<vlm::Waitable* const> objects) {
    DWORD result = WAIT_OBJECT_0;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->Take(self) && result == WAIT_OBJECT_0)
            result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
    return result;
}
} // namespace

DWORD vlm::WaitLocked(KernelLock& lock, ThreadState& self, std::span<Waitable* const> objects, bool all,
                      DWORD milliseconds, const std::function<bool()>* input) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (Waitable* object : objects)
        object->waiters.push_back(&self);
    struct Unregister {
        ThreadState& self;
        std::span<Waitable* const> objects;
        ~Unregister() {
            for (Waitable* object : objects)
                std::erase(object->waiters, &self);
        }
    } unregister{self, objects};

    for (;;) {
        bool inputReady = input && (*input)();
        if (all) {
            bool signalled = std::all_of(objects.begin(), objects.end(),
                                         [&](Waitable* object) { return object->IsSignalled(self); });
            if (signalled && (!input || inputReady))
                return TakeAll(self, objects);
        } else {
            for (std::size_t i = 0; i < objects.size(); ++i)
                if (objects[i]->IsSignalled(self))
                    return (objects[i]->Take(self) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) +
                           static_cast<DWORD>(i);
            if (inputReady)
                return WAIT_OBJECT_0 + static_cast<DWORD>(objects.size());
        }
        if (milliseconds == INFINITE)
            lock.Sleep(self);
        else if (std::chrono::steady_clock::now() >= deadline)
            return WAIT_TIMEOUT;
        else
            lock.SleepUntil(self, deadline);
    }
}
