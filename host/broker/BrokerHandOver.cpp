/*
 * Runs one mail client's session once its account is known. The call operator creates the filter
 * for the account's kind, a socket connector and the events sink, links sink to filter, then
 * attaches the filter to the client's socket and executes it. A failure before the connector is
 * opened goes through Refuse, which logs the reason and sends the client a general error line. Log
 * lines are flushed as they are written, so they come before what the client sees.
 */
#include "host/broker/BrokerHandOver.h"

#include "connectors/BrokerFilterInterface.h"
#include "framework/registration/RegistratorCreate.h"
#include "framework/text/BstrText.h"
#include "host/broker/BrokerEventsSink.h"
#include "platform/com/ComError.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorText.h"
#include "platform/win32/CodePage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vlm::host {

namespace {

// The sink advised on the filter's connection point for as long as it lives.
class Advice {
public:
    // A cookie of 0 stands for "not advised", whether the filter has no connection points, lacks
    // this one or turns the sink down; the caller checks Advised.
    Advice(IUnknown* filter, IUnknown* sink) {
        ComPtr<IConnectionPointContainer> container;
        if (SUCCEEDED(QueryInterfaceTo(filter, container)) &&
            SUCCEEDED(
                container->FindConnectionPoint(IKVBBrokerEvents::iid, point_.ReleaseAndGetAddressOf())) &&
            FAILED(point_->Advise(sink, &cookie_)))
            cookie_ = 0;
    }
    ~Advice() {
        if (point_ && cookie_)
            point_->Unadvise(cookie_);
    }
    // A copy would carry the same cookie and unadvise it a second time.
    Advice(const Advice&) = delete;
    Advice& operator=(const Advice&) = delete;

    bool Advised() const { return cookie_ != 0; }

private:
    ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

} // namespace

void LogBrokerLine(HostRuntime& runtime, LONG type, const std::string& line) {
    // Without a logger or system object the line is dropped, and the session goes on.
    if (!runtime.Logger() || !runtime.SystemObject())
        return;
    LONG pid = 0;
    runtime.SystemObject()->get_LoggerPID(&pid);
    Bstr source(u"Broker"), description(AnsiToWide(line));
    runtime.Logger()->Write(type, pid, source.Get(), description.Get(), nullptr);
    // The broker's own lines tell of logins, refusals and stops: each is in the log before the client
    // or the user hears of it.
    runtime.Logger()->Flush();
}

void BrokerHandOver::Log(LONG type, const std::string& line) const {
    LogBrokerLine(runtime_, type, line);
}

void BrokerHandOver::Refuse(const BrokerClient& client, const std::string& why) const {
    Log(2, why);
    const std::string reply = "-ERR the broker cannot serve this account\r\n";
    Log(0, "<<< " + reply);
    SendToClient(client.fd, reply);
}

void BrokerHandOver::operator()(const BrokerClient& client) const {
    IKVBRegistrator* registrator = runtime_.SystemRegistrator();
    ComPtr<IKVBPOP3Filter> filter;
    if (HRESULT hr = Create(registrator, client.kind->filter, filter); FAILED(hr)) {
        Refuse(client,
               std::string("no broker filter for the ") + client.kind->name + " accounts: " + ErrorText(hr));
        return;
    }
    ComPtr<IKVBConnector> connector;
    if (HRESULT hr = Create(registrator, CLSID_KVBSocketConnector, connector); FAILED(hr)) {
        Refuse(client, "no socket connector: " + ErrorText(hr));
        return;
    }
    ComPtr<CKVBBrokerEventsSink> sink;
    if (FAILED(CreateObject(sink))) {
        Refuse(client, "no broker-events sink: " + ErrorText(E_OUTOFMEMORY));
        return;
    }
    // The lambda captures this, so the BrokerHandOver must outlive the sink. Initialize also takes
    // the session's rule worker, hence it comes before the filter can raise events.
    sink->Initialize(rules_, client.account.Get(),
                     [this](LONG type, const std::string& line) { Log(type, line); });
    // Declared after filter and sink, so it is destroyed before them and unadvises while both are
    // still alive.
    Advice advice(filter.Get(), static_cast<IKVBBrokerEvents*>(sink.Get()));
    if (!advice.Advised()) {
        Refuse(client,
               std::string("the ") + client.kind->name + " broker filter takes no broker-events sink");
        return;
    }
    LONG pid = 0;
    runtime_.SystemObject()->get_LoggerPID(&pid);
    try {
        // The connector closes the socket it adopts; the session keeps its own until it is reaped.
        const int own = fcntl(client.fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0) {
            Refuse(client, std::string("cannot hand the client's socket over: ") + std::strerror(errno));
            return;
        }
        // The duplicate is passed negated, descriptor 9 as -9, and belongs to the connector from
        // here on.
        connector->Open(nullptr, nullptr, -own, 0);
        connector->put_Timeout(kBrokerSessionIdleMilliseconds);
        const HRESULT attached =
            filter->Attach(connector.Get(), client.account.Get(), rules_ ? rules_->Rules() : nullptr,
                           KVBBstrText(client.passLine).Get(), pid);
        // Told of success or failure alike, and before Execute, so that the login result does not
        // wait for the session to end.
        if (client.loginAnswered)
            client.loginAnswered(SUCCEEDED(attached));
        // A failed Attach skips only Execute; the flush and the Close below still run.
        if (SUCCEEDED(attached))
            filter->Execute();
        // What the session logged after its last answer is in the log before the client sees it end.
        if (CKVBLogger* logger = runtime_.Logger())
            logger->Flush();
        connector->Close();
    } catch (const ComError& error) {
        // The client gets no error line here, since the session may already have been answering
        // it. Log flushes by itself, which makes up for the flush the exception skipped.
        Log(2, "the session ended: " + WideToAnsi(error.Description()));
    }
}

} // namespace vlm::host
