// The broker's rule set, run as `velmora run` runs it: the rules write their scripts once (the
// executer's prepare request, ExecuterHost.h), and each retrieved message is filtered and, when rules
// matched, processed on a script thread, unless the processing is plain rule scripts alone, which the
// calling thread answers (BrokerPlainProcessing.h). Sessions call it from their own threads.
//
// The rules run on a few workers (BrokerRuleWorker.h), each a script thread over a rule set of its
// own, so the messages of different sessions are filtered in parallel. A session takes the worker
// with the fewest sessions (Assign) and keeps it to its end: its messages and executer items never
// meet another worker's thread. Filter and Process without a lease run on the first worker.
#pragma once

#include "host/broker/BrokerRuleWorker.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace vlm::host {

// The broker's rule workers: enough that a few sessions filter at once, few enough that each one's
// copy of the rule set and its script engines stay a small cost.
inline constexpr std::size_t kBrokerRuleWorkers = 4;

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
        Lease(BrokerRules* owner, std::size_t worker) : owner_(owner), worker_(worker) {}
        void Give();

        BrokerRules* owner_ = nullptr;
        std::size_t worker_ = 0;
    };

    // workers (at least one) workers; all but the first run over copies of rules, made by Prepare.
    BrokerRules(HostRuntime& runtime, IKVBRuleArray* rules, std::size_t workers = 1);
    ~BrokerRules();
    BrokerRules(const BrokerRules&) = delete;
    BrokerRules& operator=(const BrokerRules&) = delete;

    // Copies the rule set for the workers and has every worker's rules write their scripts; the
    // failure when a copy, the engines or a thread cannot be made.
    HRESULT Prepare();

    // The worker with the fewest sessions, for one session; the first one before Prepare.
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
    BrokerRuleWorker& WorkerOf(const Lease* lease) { return *workers_[lease ? lease->worker_ : 0]; }
    void Release(std::size_t worker);

    HostRuntime& runtime_;
    ComPtr<IKVBRuleArray> rules_;
    const std::size_t workerCount_;
    std::vector<ComPtr<IKVBRuleArray>> copies_;
    std::vector<std::unique_ptr<BrokerRuleWorker>> workers_;
    std::mutex sessionsMutex_;
    std::vector<std::size_t> sessions_; // per worker
    ComPtr<IVLMEvents> dataListener_;
};

} // namespace vlm::host
