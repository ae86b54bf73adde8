/*
 * Runs short blocking sessions with a mail server and turns the outcome into one text for the
 * user. A connector gets its timeout, is opened on the host and port and is then handed to a
 * client, which logs in over it. A failing step raises vlm::ComError, which unwinds to a single
 * handler per protocol. Both IMAP commands go through TalkImap and differ in the callable they
 * pass, while the POP3 check has its own path. HostLog supplies the log and the process id that
 * the clients get at login.
 */
#include "accounts/ServerChecks.h"

#include "framework/host/HostInterfaces.h"
#include "framework/host/HostServices.h"
#include "framework/interfaces/IMAPClientInterface.h"
#include "framework/interfaces/POP3ClientInterface.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/ui/WaitCursor.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <functional>

// A failure a connector or client returns rather than raises is raised too (ThrowIfFailed, with the
// callee's error object when it left one), so that no failing result reads as success.

namespace {

constexpr char kPop3Source[] = "POP3 Checker";
// Also part of the IMAP message texts, so changing it changes what the user reads and not just the
// log's source.
constexpr char kImapSource[] = "IMAPConnector";

// The host's logger with the process id its entries go under; both null without a host.
struct HostLog {
    ComPtr<IKVBLogger> logger;
    ComPtr<IKVBSystemObject> system;
    // Stays 0 without a system object; both sessions check for that object before they pass the id
    // to a client.
    LONG pid = 0;

    HostLog()
        : logger(vlm::QueryHostService<IKVBLogger>()), system(vlm::QueryHostService<IKVBSystemObject>()) {
        if (system)
            system->get_LoggerPID(&pid);
    }
    // A null source with an empty text hands the logger two null strings, which is how the start
    // entry is written; an empty text with a source still goes out as a string. The temporary
    // strings live until the call returns.
    void Write(LONG type, const char* source, const std::string& text) const {
        if (!logger)
            return;
        VARIANT offset;
        VariantInit(&offset);
        logger->Write(type, pid, source ? KVBBstrText(source).Get() : nullptr,
                      text.empty() && !source ? nullptr : KVBBstrText(text).Get(), &offset);
        // Frees whatever value the logger may have left in the variant.
        VariantClear(&offset);
    }
};

// Raises the creation's own result code together with the caller's text, so the user reads which
// object was missing.
template <class I> ComPtr<I> Create(REFCLSID clsid, const char* failure) {
    ComPtr<I> object;
    const HRESULT hr = KVBCreateSystemInstance(clsid, uuidof<I>(),
                                               reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        throw vlm::ComError(hr, std::string_view(failure));
    return object;
}

// The timeout is set first so that it is in place when Open connects. A failure raised here
// releases the connector on the way out.
ComPtr<IKVBConnector> OpenConnector(const KVBServerSettings& settings) {
    auto connector = Create<IKVBConnector>(CLSID_KVBSocketConnector, "Can't create socket connector");
    vlm::ThrowIfFailed(connector->put_Timeout(settings.timeout));
    vlm::ThrowIfFailed(connector->Open(nullptr, KVBBstrText(settings.server).Get(), settings.port, 0));
    return connector;
}

// A failure returned without a description reads as its code.
std::string Describe(const vlm::ComError& error) {
    return error.what();
}

// Host "mail" and port 110 give "mail:110".
std::string HostPort(const KVBServerSettings& settings) {
    return settings.server + ":" + std::to_string(settings.port);
}

// Runs talk against the IMAP server with the host's log; reports a raised failure as both IMAP
// commands do and answers its message, empty when talk ran through.
std::string TalkImap(const KVBServerSettings& settings, const std::function<void(IKVBIMAPClient*)>& talk) {
    // Declared outside the try block because the handler writes to it too.
    const HostLog log;
    try {
        // Released before the failure is shown, in every case.
        auto connector = Create<IKVBConnector>(CLSID_KVBSocketConnector, "Can't create socket connector");
        auto client = Create<IKVBIMAPClient>(CLSID_KVBIMAPClient, "Can't create IMAP connector");
        // Checked after both objects exist, so a missing connector or client is the failure
        // reported first; the POP3 check asks for the logger first.
        if (!log.logger)
            throw vlm::ComError(E_FAIL, std::string_view("Can't create Logger"));
        if (!log.system)
            throw vlm::ComError(E_FAIL, std::string_view("Can't create System Object"));
        // Unwinding destroys this before the handler runs, so the normal cursor is back when the
        // message box opens.
        const vlm::ui::WaitCursor wait;
        vlm::ThrowIfFailed(connector->put_Timeout(settings.timeout));
        vlm::ThrowIfFailed(connector->Open(nullptr, KVBBstrText(settings.server).Get(), settings.port, 0));
        log.Write(kKVBLogPlain, kImapSource, "Connected to [" + HostPort(settings) + "]");
        vlm::ThrowIfFailed(client->Connect(connector.Get(), KVBBstrText(settings.login).Get(),
                                           KVBBstrText(settings.password).Get(), log.pid));
        // Runs once the login has succeeded. A failure raised inside it skips the sign-off and the
        // close and goes to the handler.
        talk(client.Get());
        client->Disconnect();
        connector->Close();
        return {};
    } catch (const vlm::ComError& error) {
        // The fixed ending keeps this text from being empty, which the callers read as success. A
        // missing logger gives "Can't create Logger", a line break and "IMAPConnector connection
        // failed".
        const std::string message = Describe(error) + "\r\n" + kImapSource + " connection failed";
        log.Write(FAILED(error.Error()) ? kKVBLogError : kKVBLogPlain, kImapSource, message);
        MessageBoxA(nullptr, message.c_str(), "VLM Connection", MB_OK | MB_ICONERROR);
        return message;
    }
}

} // namespace

KVBServerCheckResult KVBTestPop3Account(const KVBServerSettings& settings) {
    KVBServerCheckResult result;
    const HostLog log;
    log.Write(kKVBLogStart, nullptr, {});
    log.Write(kKVBLogPlain, kPop3Source, "Start test account");
    {
        // Lives in the inner block but outside the try, so it lasts through the handler and is
        // gone before the message box.
        const vlm::ui::WaitCursor wait;
        try {
            if (!log.logger)
                throw vlm::ComError(E_FAIL, std::string_view("Can't create Logger"));
            if (!log.system)
                throw vlm::ComError(E_FAIL, std::string_view("Can't create System Object"));
            auto connector = OpenConnector(settings);
            auto client = Create<IKVBPOP3Client>(CLSID_KVBPOP3Client, "Can't create POP3 client");
            // The result is kept, not raised: a refused login adds no description, still reaches
            // the close, and leaves just the final "failed, view log" sentence.
            const HRESULT connected = client->Connect(connector.Get(), KVBBstrText(settings.login).Get(),
                                                      KVBBstrText(settings.password).Get(), log.pid);
            if (SUCCEEDED(connected)) {
                LONG count = 0;
                // Failures from here on are raised, so their description precedes the final
                // sentence; succeeded is set last and is still false then.
                vlm::ThrowIfFailed(client->LoadMessagesInfo());
                vlm::ThrowIfFailed(client->get_QueueSize(&count));
                result.message = "Connection to " + HostPort(settings) + " succeeded, " +
                                 (count == 0 ? std::string("no") : std::to_string(count)) + " messages";
                result.succeeded = true;
            }
            // No sign-off: the connection ends with the close.
            connector->Close();
        } catch (const vlm::ComError& error) {
            result.message = Describe(error) + "\r\n";
        }
    }
    // Appends to what the handler left: "Can't create POP3 client", a line break, then "Connection
    // to mail:110 failed, view log for details."
    if (!result.succeeded)
        result.message += "Connection to " + HostPort(settings) + " failed, view log for details.";
    log.Write(result.succeeded ? kKVBLogPlain : kKVBLogError, kPop3Source, result.message);
    MessageBoxA(nullptr, result.message.c_str(), "Test Connection",
                MB_OK | (result.succeeded ? MB_ICONINFORMATION : MB_ICONERROR));
    return result;
}

KVBServerCheckResult KVBTestImapAccount(const KVBServerSettings& settings) {
    KVBServerCheckResult result;
    // An empty callable makes the login itself the whole test. TalkImap has already shown a
    // failure, so a box is added below for success alone.
    result.message = TalkImap(settings, [](IKVBIMAPClient*) {});
    result.succeeded = result.message.empty();
    if (result.succeeded) {
        result.message = std::string(kImapSource) + " connection OK";
        MessageBoxA(nullptr, result.message.c_str(), "VLM Connection", MB_OK);
    }
    return result;
}

// Both strings are assigned after the listing has come back, so a failed connection, login or
// listing leaves the caller's values as they were. The callable may capture by reference because
// TalkImap runs it before returning.
bool KVBLoadImapFolders(const KVBServerSettings& settings, std::string& delimiters, std::string& folders) {
    return TalkImap(settings,
                    [&](IKVBIMAPClient* client) {
                        vlm::Bstr delimiterList, folderList;
                        vlm::ThrowIfFailed(client->LoadFoldersInfo(delimiterList.ReleaseAndGetAddressOf(),
                                                                   folderList.ReleaseAndGetAddressOf()));
                        delimiters = vlm::WideToAnsi(delimiterList.View());
                        folders = vlm::WideToAnsi(folderList.View());
                    })
        .empty();
}

void KVBLogImapFoldersLoaded() {
    HostLog().Write(kKVBLogPlain, kImapSource, "IMAP folders were successfully loaded");
}
