// The broker's rule set, run as `velmora run` runs it: the rules write their scripts once (the
// executer's prepare request, ExecuterHost.h), and each retrieved message is filtered and, when rules
// matched, processed on a script thread, unless the processing is plain rule scripts alone, which the
// calling thread answers (BrokerPlainProcessing.h). Sessions call it from their own threads.
//
// The rules run on a few workers (BrokerRuleWorker.h), each a script thread over a rule set of its
// own, so the messages of different sessions are filtered in parallel. A session takes the worker
// with the fewest sessions (Assign) and keeps it to its end: its messages and executer items never
// meet another worker's thread. Filter and Process without a lease run on the first worker.
//
// A rule set whose rules only filter (every processing the plain rule script, which runs no
// component) runs on the session's own thread instead: Assign gives the session a worker on the
// calling thread that no other session holds meanwhile, so a message's filtering costs no hand-off
// to a script thread and back. Such workers are made when a session first finds none free and kept
// for later sessions; once kBrokerSessionWorkers are held, further sessions share the script
// threads' workers, as the sessions of a rule set of more than kBrokerSessionWorkerRules rules do.
#pragma once

#include "host/broker/BrokerRuleWorker.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vlm::host {

// The broker's rule workers: enough that a few sessions filter at once, few enough that each one's
// copy of the rule set and its script engines stay a small cost.
inline constexpr std::size_t kBrokerRuleWorkers = 4;
// The most workers on the calling thread: each holds a copy of the rule set and its script engines
// for as long as the broker runs, so they are kept to the sessions a busy broker serves at once.
inline constexpr std::size_t kBrokerSessionWorkers = 16;
// The most rules a rule set may have for its sessions to get workers on their threads: a larger one
// costs each such worker more to copy, prepare and hold than the hand-offs it saves.
inline constexpr LONG kBrokerSessionWorkerRules = 256;

class BrokerRules {
public:
    using Filtered = BrokerFiltered;

    // A session's hold on its worker, given back when the lease goes.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();

    private:
        friend class BrokerRules;
        Lease(BrokerRules* owner, std::size_t worker, bool own) : owner_(owner), worker_(worker), own_(own) {}
        void Give();

        BrokerRules* owner_ = nullptr;
        std::size_t worker_ = 0;
        bool own_ = false; // worker_ numbers a worker on the calling thread
    };

    // workers (at least one) workers; all but the first run over copies of rules, made by Prepare.
    BrokerRules(HostRuntime& runtime, IKVBRuleArray* rules, std::size_t workers = 1);
    ~BrokerRules();
    BrokerRules(const BrokerRules&) = delete;
    BrokerRules& operator=(const BrokerRules&) = delete;

    // Copies the rule set for the workers and has every worker's rules write their scripts; the
    // failure when a copy, the engines or a thread cannot be made.
    HRESULT Prepare();

    // For one session: a free worker on the calling thread when the rules only filter, else the worker
    // with the fewest sessions; the first one before Prepare. On the session's thread, which the
    // lease's Filter and Process calls must come from.
    Lease Assign();

    // Runs the filters over message; the rules that matched are appended to matched (may be null).
    Filtered Filter(IKVBMessage* message, IKVBUser* account, IKVBRuleArray* matched,
                    const Lease* lease = nullptr);
    // Runs the processing of the matched rules; whether it ran and ended in success. What is filtered
    // must come from Filter with the same lease. The data listener, when set, hears the message's OnData.
    bool Process(const Filtered& filtered, const Lease* lease = nullptr);

    IKVBRuleArray* Rules() const { return rules_.Get(); }
    // Set before the first session; null for none.
    void SetDataListener(IVLMEvents* listener) { dataListener_ = listener; }

private:
    struct SessionWorker {
        ComPtr<IKVBRuleArray> copy;
        std::unique_ptr<BrokerRuleWorker> worker;
        bool held = false;
    };

    BrokerRuleWorker& WorkerOf(const Lease* lease);
    // A free worker on the calling thread, made when none is; none when the rules do more than
    // filter, every one is held, or one cannot be made.
    std::optional<std::size_t> HoldSessionWorker();
    void Release(const Lease& lease);

    HostRuntime& runtime_;
    ComPtr<IKVBRuleArray> rules_;
    const std::size_t workerCount_;
    std::vector<ComPtr<IKVBRuleArray>> copies_;
    std::vector<std::unique_ptr<BrokerRuleWorker>> workers_;
    std::mutex sessionsMutex_;
    std::vector<std::size_t> sessions_; // per worker
    // Under sessionsMutex_ but for the worker of a held one, which only its holder uses.
    std::vector<SessionWorker> sessionWorkers_;
    bool sessionWorkersAllowed_ = false;
    ComPtr<IVLMEvents> dataListener_;
};

} // namespace vlm::host
