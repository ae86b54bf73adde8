#include "platform/ruby/RubyThread.h"

#include <ruby.h>

#include <signal.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vlm::ruby {

namespace {

// Room for deep recursion in Ruby code, which Ruby ends with SystemStackError before the stack does.
constexpr std::size_t kRubyStackBytes = 64U << 20;

struct Job {
    const std::function<void()>* work;
    std::thread::id caller; // the thread that waits for it
    bool done = false;
};

// Everything below is guarded by lock; changed is signalled on every change.
struct Exchange {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job*> toRuby;
    std::deque<Job*> toCallers;
    // The callers of the jobs Ruby's thread is running, innermost last.
    std::vector<std::thread::id> callers;
    bool started = false;
    std::string failure; // why Ruby did not start
};

Exchange& TheExchange() {
    // Never destroyed: Ruby's thread waits on it until the process ends.
    static Exchange* exchange = new Exchange;
    return *exchange;
}

// Takes the first job queue holds for thread, or the first of all with anyThread.
Job* TakeFor(std::deque<Job*>& queue, std::thread::id thread, bool anyThread) {
    for (auto at = queue.begin(); at != queue.end(); ++at) {
        if (anyThread || (*at)->caller == thread) {
            Job* job = *at;
            queue.erase(at);
            return job;
        }
    }
    return nullptr;
}

void RunJob(Exchange& exchange, std::unique_lock<std::mutex>& held, Job* job) {
    exchange.callers.push_back(job->caller);
    held.unlock();
    (*job->work)();
    held.lock();
    exchange.callers.pop_back();
    job->done = true;
    exchange.changed.notify_all();
}

bool StartRuby(std::string& failure) {
    // The standard signals; Ruby installs no handler for a real-time one.
    static constexpr int kRubySignals = 32;
    struct sigaction before[kRubySignals];
    for (int signal = 1; signal < kRubySignals; ++signal)
        sigaction(signal, nullptr, &before[signal]);
    int argc = 0;
    char** argv = nullptr;
    ruby_sysinit(&argc, &argv);
    const bool ready = ruby_setup() == 0;
    if (ready) {
        // Options as the command line gives them: no gems, and nothing from RUBYOPT.
        const char* options[] = {"velmora", "--disable=gems,rubyopt", "-e", ""};
        int status = 0;
        void* node = ruby_options(4, const_cast<char**>(options));
        if (!ruby_executable_node(node, &status))
            failure = "Ruby cannot take its options";
    } else {
        failure = "Ruby cannot start";
    }
    for (int signal = 1; signal < kRubySignals; ++signal)
        if (signal != SIGVTALRM && signal != SIGKILL && signal != SIGSTOP)
            sigaction(signal, &before[signal], nullptr);
    return failure.empty();
}

void RubyMain(Exchange& exchange) {
    RUBY_INIT_STACK;
    std::string failure;
    const bool ready = StartRuby(failure);
    std::unique_lock held(exchange.lock);
    exchange.failure = failure;
    exchange.started = true;
    exchange.changed.notify_all();
    if (!ready)
        return;
    for (;;) {
        Job* job = TakeFor(exchange.toRuby, {}, true);
        if (!job) {
            exchange.changed.wait(held);
            continue;
        }
        RunJob(exchange, held, job);
    }
}

void StartThread(Exchange& exchange) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kRubyStackBytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Signals sent to the process go to its other threads; Ruby's keeps the faults it causes itself
    // and the signal Ruby wakes it with.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    for (int own : {SIGVTALRM, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        sigdelset(&all, own);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            RubyMain(*static_cast<Exchange*>(argument));
            return nullptr;
        },
        &exchange);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        std::lock_guard held(exchange.lock);
        exchange.failure = "Ruby's thread cannot start";
        exchange.started = true;
    }
}

} // namespace

bool OnRubyThread(const std::function<void()>& work, std::string& failure) {
    Exchange& exchange = TheExchange();
    static std::once_flag once;
    std::call_once(once, [&] { StartThread(exchange); });
    std::unique_lock held(exchange.lock);
    exchange.changed.wait(held, [&] { return exchange.started; });
    if (!exchange.failure.empty()) {
        failure = exchange.failure;
        return false;
    }
    Job job{&work, std::this_thread::get_id()};
    exchange.toRuby.push_back(&job);
    exchange.changed.notify_all();
    while (!job.done) {
        if (Job* back = TakeFor(exchange.toCallers, job.caller, false)) {
            held.unlock();
            (*back->work)();
            held.lock();
            back->done = true;
            exchange.changed.notify_all();
            continue;
        }
        exchange.changed.wait(held);
    }
    return true;
}

void OnCallerThread(const std::function<void()>& work) {
    Exchange& exchange = TheExchange();
    std::unique_lock held(exchange.lock);
    Job job{&work, exchange.callers.back()};
    exchange.toCallers.push_back(&job);
    exchange.changed.notify_all();
    while (!job.done) {
        // The caller may hand Ruby more work from inside this call.
        if (Job* nested = TakeFor(exchange.toRuby, job.caller, false)) {
            RunJob(exchange, held, nested);
            continue;
        }
        exchange.changed.wait(held);
    }
}

} // namespace vlm::ruby
