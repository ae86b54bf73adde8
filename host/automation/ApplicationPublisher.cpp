/*
 * Puts the application object within reach of other processes and ties it to the rules' events.
 * The constructor builds the object from the rule titles, a forwarder that feeds it and a server
 * that exposes it; Start then registers the class and begins serving, and Stop ends that.
 */
#include "host/automation/ApplicationPublisher.h"

#include "platform/com/ErrorText.h"

#include <unistd.h>

#include <climits>

namespace vlm::host {

namespace publisher {

std::vector<std::u16string> RuleTitles(IKVBRuleArray* rules) {
    std::vector<std::u16string> titles;
    LONG size = 0;
    if (rules)
        rules->get_Size(&size);
    // A rule that cannot be fetched still adds an empty title, so the titles keep the positions of
    // the rules.
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBRule> rule;
        rules->get_Item(i, rule.ReleaseAndGetAddressOf());
        BSTR title = nullptr;
        if (rule)
            rule->get_RenderTitle(&title);
        titles.emplace_back(title ? title : u"", SysStringLen(title));
        SysFreeString(title);
    }
    return titles;
}

std::string OwnExecutable() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length; on
    // failure the bare program name stands in.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string("velmora");
}

} // namespace publisher

ApplicationPublisher::ApplicationPublisher(IKVBRuleArray* rules, remote::LocalServer::Options options) {
    CreateObject(application_, publisher::RuleTitles(rules));
    CreateObject(forwarder_, application_.Get());
    // The callback captures its own reference rather than this, so the application object lives as
    // long as the server's options do.
    options.onClientGone = [application = application_] { application->DropDisconnected(); };
    server_ = std::make_unique<remote::LocalServer>(CLSID_VelmoraApplication, application_.Get(),
                                                    std::move(options));
}

ApplicationPublisher::~ApplicationPublisher() {
    // This runs after an explicit Stop too, so the server's Stop has to bear a second call.
    Stop();
}

std::string ApplicationPublisher::Start() {
    // The constructor reports no failure; an object it could not create shows up here as a null
    // pointer.
    if (!application_ || !forwarder_)
        return "cannot make the application object";
    if (const LONG error = remote::RegisterLocalServer(CLSID_VelmoraApplication, kVelmoraApplicationProgID,
                                                       "Velmora Application", publisher::OwnExecutable());
        error != ERROR_SUCCESS)
        return "cannot register " + std::string(kVelmoraApplicationProgID) + ": " +
               ErrorText(HRESULT_FROM_WIN32(static_cast<DWORD>(error)));
    return server_->Start();
}

void ApplicationPublisher::Stop() {
    server_->Stop();
}

} // namespace vlm::host
