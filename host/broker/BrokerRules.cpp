/*
 * Keeps the pool of rule workers and hands them to sessions by lease. The constructor makes the
 * first worker over the given rules, and Prepare adds the others over copies, then decides whether
 * sessions may have workers on their own threads. Assign tries for such a worker and otherwise
 * counts the session on a shared one; Filter and Process find the worker through the lease, whose
 * end returns the hold. The session counts and held marks are shared by the session threads and
 * change under sessionsMutex_.
 */
#include "host/broker/BrokerRules.h"

#include "host/rules/RuleSetFile.h"

#include <algorithm>
#include <utility>

namespace vlm::host {

BrokerRules::Lease::Lease(Lease&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), worker_(other.worker_), own_(other.own_) {}

BrokerRules::Lease& BrokerRules::Lease::operator=(Lease&& other) noexcept {
    // Without this test a self-move would give the worker back and leave the lease without an
    // owner.
    if (this != &other) {
        Give();
        owner_ = std::exchange(other.owner_, nullptr);
        worker_ = other.worker_;
        own_ = other.own_;
    }
    return *this;
}

BrokerRules::Lease::~Lease() {
    Give();
}

// The owner is cleared as it is read, so a second call, or one on a moved-from lease, releases
// nothing.
void BrokerRules::Lease::Give() {
    if (owner_)
        std::exchange(owner_, nullptr)->Release(*this);
}

// The slots for session workers are all made here and the vector never grows, so a reference to
// one stays valid while other sessions take theirs. Zero workers counts as one.
BrokerRules::BrokerRules(HostRuntime& runtime, IKVBRuleArray* rules, std::size_t workers)
    : runtime_(runtime), rules_(rules), workerCount_(std::max<std::size_t>(workers, 1)),
      sessionWorkers_(kBrokerSessionWorkers) {
    workers_.push_back(std::make_unique<BrokerRuleWorker>(runtime, rules));
    sessions_.push_back(0);
}

BrokerRules::~BrokerRules() {
    // The workers' threads end before the copies they ran over are unlinked.
    workers_.clear();
    for (const ComPtr<IKVBRuleArray>& copy : copies_)
        UnlinkRules(copy.Get());
    for (SessionWorker& own : sessionWorkers_) {
        own.worker.reset();
        if (own.copy)
            UnlinkRules(own.copy.Get());
    }
}

HRESULT BrokerRules::Prepare() {
    while (rules_ && workers_.size() < workerCount_) {
        ComPtr<IKVBRuleArray> copy;
        if (!CopyRuleSet(rules_.Get(), copy).empty())
            return E_FAIL;
        // Kept before the worker is made, so that the destructor unlinks the copy even when a
        // later step fails.
        copies_.push_back(copy);
        auto worker = BrokerRuleWorker::WithOwnThread(runtime_, copy.Get());
        std::lock_guard lock(sessionsMutex_);
        workers_.push_back(std::move(worker));
        sessions_.push_back(0);
    }
    for (const std::unique_ptr<BrokerRuleWorker>& worker : workers_)
        if (HRESULT hr = worker->Prepare(); FAILED(hr))
            return hr;
    LONG size = 0;
    const bool small = rules_ && SUCCEEDED(rules_->get_Size(&size)) && size <= kBrokerSessionWorkerRules;
    std::lock_guard lock(sessionsMutex_);
    // Read only after the first worker's Prepare, which settles the answer.
    sessionWorkersAllowed_ = small && workers_.front()->ProcessingIsPlain();
    return S_OK;
}

BrokerRules::Lease BrokerRules::Assign() {
    if (const std::optional<std::size_t> own = HoldSessionWorker())
        return Lease(this, *own, true);
    std::lock_guard lock(sessionsMutex_);
    // A tie goes to the lowest index: counts of 2, 1, 1, 3 give worker 1, and the next session
    // gets worker 2.
    const auto least = std::min_element(sessions_.begin(), sessions_.end());
    ++*least;
    return Lease(this, static_cast<std::size_t>(least - sessions_.begin()), false);
}

std::optional<std::size_t> BrokerRules::HoldSessionWorker() {
    std::size_t slot = 0;
    {
        std::lock_guard lock(sessionsMutex_);
        if (!sessionWorkersAllowed_)
            return std::nullopt;
        const auto made = std::find_if(sessionWorkers_.begin(), sessionWorkers_.end(),
                                       [](const SessionWorker& own) { return own.worker && !own.held; });
        const auto unmade = std::find_if(sessionWorkers_.begin(), sessionWorkers_.end(),
                                         [](const SessionWorker& own) { return !own.worker && !own.held; });
        const auto chosen = made != sessionWorkers_.end() ? made : unmade;
        if (chosen == sessionWorkers_.end())
            return std::nullopt;
        // Marks the slot before the lock is dropped: an unmade but held slot matches neither
        // search, so no other session builds in it.
        chosen->held = true;
        slot = static_cast<std::size_t>(chosen - sessionWorkers_.begin());
        if (chosen->worker)
            return slot;
    }
    // Made outside the lock: a copy of the rule set and its prepare take a while, and other sessions
    // go on meanwhile. The copy is read on the first worker's thread, so that no session's filtering
    // there changes the rules while they are read.
    ComPtr<IKVBRuleArray> copy;
    std::unique_ptr<BrokerRuleWorker> worker;
    bool copied = false;
    // copied stays false when the task does not run, which then counts as a failed copy.
    runtime_.Thread().RunTask([&] { copied = CopyRuleSet(rules_.Get(), copy).empty(); });
    if (copied) {
        worker = BrokerRuleWorker::OnCallingThread(runtime_, copy.Get());
        if (FAILED(worker->Prepare()))
            worker.reset();
    }
    std::lock_guard lock(sessionsMutex_);
    SessionWorker& own = sessionWorkers_[slot];
    if (!worker) {
        // A rule set that did not copy or prepare once will not the next time: the sessions share
        // the script threads' workers from now on.
        own.held = false;
        // Leases already held on session workers go on working; only new sessions are turned to
        // the shared ones.
        sessionWorkersAllowed_ = false;
        if (copy)
            UnlinkRules(copy.Get());
        return std::nullopt;
    }
    own.copy = std::move(copy);
    own.worker = std::move(worker);
    return slot;
}

BrokerRuleWorker& BrokerRules::WorkerOf(const Lease* lease) {
    if (lease && lease->own_)
        return *sessionWorkers_[lease->worker_].worker;
    return *workers_[lease ? lease->worker_ : 0];
}

// A session worker is only marked free, and keeps its copy and engines for the next session.
void BrokerRules::Release(const Lease& lease) {
    std::lock_guard lock(sessionsMutex_);
    if (lease.own_)
        sessionWorkers_[lease.worker_].held = false;
    else
        --sessions_[lease.worker_];
}

BrokerRules::Filtered BrokerRules::Filter(IKVBMessage* message, IKVBUser* account, IKVBRuleArray* matched,
                                          const Lease* lease) {
    return WorkerOf(lease).Filter(message, account, matched);
}

bool BrokerRules::Process(const Filtered& filtered, const Lease* lease) {
    return WorkerOf(lease).Process(filtered, dataListener_.Get());
}

} // namespace vlm::host
