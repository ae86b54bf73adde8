#include "host/broker/BrokerRules.h"

#include "host/rules/RuleSetFile.h"

#include <algorithm>
#include <utility>

namespace vlm::host {

BrokerRules::Lease::Lease(Lease&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), worker_(other.worker_) {}

BrokerRules::Lease& BrokerRules::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        Give();
        owner_ = std::exchange(other.owner_, nullptr);
        worker_ = other.worker_;
    }
    return *this;
}

BrokerRules::Lease::~Lease() {
    Give();
}

void BrokerRules::Lease::Give() {
    if (owner_)
        std::exchange(owner_, nullptr)->Release(worker_);
}

BrokerRules::BrokerRules(HostRuntime& runtime, IKVBRuleArray* rules, std::size_t workers)
    : runtime_(runtime), rules_(rules), workerCount_(std::max<std::size_t>(workers, 1)) {
    workers_.push_back(std::make_unique<BrokerRuleWorker>(runtime, rules));
    sessions_.push_back(0);
}

BrokerRules::~BrokerRules() {
    // The workers' threads end before the copies they ran over are unlinked.
    workers_.clear();
    for (const ComPtr<IKVBRuleArray>& copy : copies_)
        UnlinkRules(copy.Get());
}

HRESULT BrokerRules::Prepare() {
    while (rules_ && workers_.size() < workerCount_) {
        ComPtr<IKVBRuleArray> copy;
        if (!CopyRuleSet(rules_.Get(), copy).empty())
            return E_FAIL;
        copies_.push_back(copy);
        auto worker = BrokerRuleWorker::WithOwnThread(runtime_, copy.Get());
        std::lock_guard lock(sessionsMutex_);
        workers_.push_back(std::move(worker));
        sessions_.push_back(0);
    }
    for (const std::unique_ptr<BrokerRuleWorker>& worker : workers_)
        if (HRESULT hr = worker->Prepare(); FAILED(hr))
            return hr;
    return S_OK;
}

BrokerRules::Lease BrokerRules::Assign() {
    std::lock_guard lock(sessionsMutex_);
    const auto least = std::min_element(sessions_.begin(), sessions_.end());
    ++*least;
    return Lease(this, static_cast<std::size_t>(least - sessions_.begin()));
}

void BrokerRules::Release(std::size_t worker) {
    std::lock_guard lock(sessionsMutex_);
    --sessions_[worker];
}

BrokerRules::Filtered BrokerRules::Filter(IKVBMessage* message, IKVBUser* account, IKVBRuleArray* matched,
                                          const Lease* lease) {
    return WorkerOf(lease).Filter(message, account, matched);
}

bool BrokerRules::Process(const Filtered& filtered, const Lease* lease) {
    return WorkerOf(lease).Process(filtered, dataListener_.Get());
}

} // namespace vlm::host
