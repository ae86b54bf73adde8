// Publishes the host's application object while a long-running command (`velmora broker`,
// `velmora check --loop`) runs: it registers "Velmora.Application" as a local server run by this
// executable and serves it on the socket under $VELMORA_HOME (platform/remote/LocalServer.h: own user
// only, a stale socket replaced). The data listener it gives is advised on every processed message.
#pragma once

#include "framework/interfaces/RuleArrayInterface.h"
#include "host/automation/DataForwarder.h"
#include "platform/remote/LocalServer.h"

#include <memory>

namespace vlm::host {

class ApplicationPublisher {
public:
    // The rules' titles are taken now; the rule set is not kept.
    explicit ApplicationPublisher(IKVBRuleArray* rules, remote::LocalServer::Options options = {});
    ~ApplicationPublisher();

    // The reason in words when the object cannot be published.
    std::string Start();
    void Stop();

    IVLMEvents* DataListener() const { return forwarder_.Get(); }
    CVelmoraApplication* Application() const { return application_.Get(); }
    const std::string& SocketPath() const { return server_->Path(); }

private:
    ComPtr<CVelmoraApplication> application_;
    ComPtr<CKVBDataForwarder> forwarder_;
    std::unique_ptr<remote::LocalServer> server_;
};

} // namespace vlm::host
