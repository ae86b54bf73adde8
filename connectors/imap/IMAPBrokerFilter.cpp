/*
 * Serves one IMAP folder to a POP3 client. Attach creates the server connection and LogIn
 * authenticates, locks the maildrop and fills Messages(); the reading methods then take a
 * message's position in that list and turn it into the UID they fetch by. Whole texts run through
 * StreamText and a sink, headers through FetchHeader, which keeps the literal. Deletions are marks
 * in the list until OnQUIT carries them to the server. All commands share engine_ and its one
 * connection, so each response has to be read to its end before the next command is sent.
 */
#include "connectors/imap/IMAPBrokerFilter.h"

#include "connectors/imap/IMAPResponseLines.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/ImapFolderName.h"
#include "framework/text/POP3Words.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

namespace {
constexpr char kKindName[] = "IMAP Broker";
constexpr char kEngineSource[] = "IMAP Connector";
constexpr char kRefusal[] = "-ERR unable to lock maildrop\r\n";

constexpr char kPassError[] = "IMAPConnector::Login -> Invalid password command";
constexpr char kGreetingError[] = "IMAPConnector::Connect -> Can't get initial response";
constexpr char kLoginError[] = "IMAPConnector::Connect -> Can't process LOGIN response";
constexpr char kSingleFolderError[] =
    "IMAPConnector::ReadDataFiles -> Please, choose single IMAP folder for processing in the Broker mode";
constexpr char kFolderNameError[] =
    "IMAPConnector::ReadDataFiles -> The IMAP folder name is neither modified UTF-7 nor UTF-8: ";
constexpr char kSelectError[] = "IMAPConnector::ReadDataFiles -> Can't select required folder";
constexpr char kExistsError[] = "IMAPConnector::ReadDataFiles -> Can't find folder EXISTS response";
constexpr char kFetchError[] = "IMAPConnector::ReadDataFiles -> Can't process FETCH response";
constexpr char kUidFetchError[] = "IMAPConnector::LoadHeader -> Can't process UID FETCH response";
constexpr char kStoreError[] = "IMAPConnector::DeleteFiles -> Can't delete message";
constexpr char kExpungeError[] = "IMAPConnector::DeleteFiles -> Can't commit deleted messages";
constexpr char kNoopError[] = "IMAPConnector::Noop -> Can't process NOOP response";
constexpr char kLogoutError[] = "IMAPConnector::Quit -> Can't process LOGOUT response";

// The description becomes the exception's what(), which the handlers further down write to the log
// or pass to FailureReport.
[[noreturn]] void Raise(const char* description) {
    throw vlm::ComError(E_FAIL, std::string_view(description));
}

// The password of a "PASS <password>" line: everything after its first five characters, blanks too.
std::string PasswordOf(std::string_view passLine) {
    // The length is tested first, so substr(5) is valid: "PASS" alone has four characters and is
    // refused. A line break anywhere in the line is refused as well.
    if (passLine.size() < 5 || passLine.find_first_of("\r\n") != std::string_view::npos ||
        KVBPOP3WordOf(passLine) != KVBPOP3Word::Pass)
        Raise(kPassError);
    return std::string(passLine.substr(5));
}

// A setting of the account's kind, created with its default when missing.
LONG NumberSetting(IKVBPropertyArray* props, const char* name) {
    // The variant goes in holding the default and its type, and comes back holding the setting.
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 0;
    get_CustomProperty(props, name, &value);
    VARIANT number;
    VariantInit(&number);
    LONG result = 0;
    // A setting stored as the text "12" converts to 12; one that can't be converted reads as 0.
    // The converted number owns no memory, so only value is cleared.
    if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4)))
        result = number.lVal;
    VariantClear(&value);
    return result;
}

// Like NumberSetting, but without conversion: a setting of another type than text reads as an
// empty string. VariantClear frees whatever value holds by then.
std::string TextSetting(IKVBPropertyArray* props, const char* name) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(u"");
    get_CustomProperty(props, name, &value);
    std::string text = value.vt == VT_BSTR ? KVBAnsiText(value.bstrVal) : std::string();
    VariantClear(&value);
    return text;
}

// Raises instead of returning a name the server could misread; the message carries the name as
// configured, so the log shows which setting to correct.
std::string FolderOnWire(const std::string& folder) {
    std::optional<std::string> onWire = vlm::ImapFolderOnWire(folder);
    if (!onWire)
        throw vlm::ComError(E_FAIL, std::string(kFolderNameError) + folder);
    return *onWire;
}

// Created at the first call, and only once even when sessions start on several threads together.
// The limits of each filter's engine point to this one object, which is what makes the budget
// common to them.
IMAPResponseBudget& ResponseBudget() {
    static IMAPResponseBudget budget(kKVBIMAPBrokerResponseBudget);
    return budget;
}

// Returns a copy, so the text stays valid after the access and the data object are gone. A null
// object or one that can't be opened gives an empty text.
std::string TextOf(IKVBDataObject* object) {
    CKVBDataObjectAccess access;
    if (!object || FAILED(access.Open(object)))
        return {};
    return std::string(access.View());
}
} // namespace

CKVBIMAPFilter::CKVBIMAPFilter() : CKVBBrokerFilterImpl(kKindName) {}

std::string CKVBIMAPFilter::GetLoginReply() {
    return "+OK Velmora IMAP Broker locked and ready\r\n";
}

std::string CKVBIMAPFilter::GetSignOff() {
    return "+OK Velmora IMAP Broker signing off\r\n";
}

std::string CKVBIMAPFilter::GetFailureText() {
    return "IMAP Broker execution failed.";
}

// The methods called from outside end their ComError handlers with this, which turns the exception
// into a result code.
HRESULT CKVBIMAPFilter::Report(const vlm::ComError& error) {
    FailureReport(error.what());
    return error.Error();
}

// The server gets a socket connector of its own, created here, apart from pConnector. The engine
// needs its transport and limits before LogIn, which sends the first command. The counts are reset
// whether or not the login succeeded.
HRESULT CKVBIMAPFilter::Attach(IKVBConnector* pConnector, IKVBUser* pUser, IKVBRuleArray* pRules,
                               BSTR bstrPassCommand, LONG lLoggeriD) {
    AdoptSession(pConnector, pUser, pRules, lLoggeriD);
    if (!pConnector || !pUser)
        return E_INVALIDARG;
    server_.Reset();
    HRESULT hr = KVBCreateInstance(CLSID_KVBSocketConnector, uuidof<IKVBConnector>(),
                                   reinterpret_cast<void**>(server_.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    engine_.SetTransport(server_.Get(), Logger(), kEngineSource, LoggerId());
    IMAPConnector::Limits limits;
    limits.budget = &ResponseBudget();
    engine_.SetLimits(limits);
    hr = LogIn(pUser, bstrPassCommand);
    ResetCounts();
    return hr;
}

// The client gets its positive reply last, after the maildrop is locked and the list loaded, so a
// failure at any earlier step can still be answered with the refusal. LoadMessageList raises its
// failures, which brings them to the handlers here.
HRESULT CKVBIMAPFilter::LogIn(IKVBUser* pUser, BSTR bstrPassCommand) {
    LONG port = 0;
    LONG timeout = 0;
    vlm::Bstr server;
    vlm::Bstr account;
    pUser->get_Port(&port);
    pUser->get_Timeout(&timeout);
    pUser->get_Server(server.ReleaseAndGetAddressOf());
    pUser->get_Account(account.ReleaseAndGetAddressOf());
    // Built before the try block so that both handlers can log it.
    const std::string connection =
        "IMAP connection to " + KVBAnsiText(server.Get()) + ":" + std::to_string(port) + " failed";
    try {
        // Taken apart before the connection is opened, so a malformed PASS line costs no contact
        // with the server.
        const std::string password = PasswordOf(KVBAnsiText(bstrPassCommand));
        server_->put_Timeout(timeout);
        vlm::ThrowIfFailed(server_->Open(nullptr, server.Get(), port, 0));
        std::string greeting;
        engine_.ReadResponse(greeting);
        // A server that greets with PREAUTH has authenticated the connection already.
        if (!engine_.CheckGreeting(greeting, kGreetingError)) {
            // The log line shows the mask in place of the password.
            Log(kKVBLogPlain, ">>> " + std::string(kKVBMaskedPass));
            engine_.CheckResponse(engine_.SendLogin(KVBAnsiText(account.Get()), password), kLoginError);
        }
        LockMaildrop();
        HRESULT hr = LoadMessageList();
        if (FAILED(hr))
            return hr;
        return SendLogged(GetLoginReply());
    } catch (const vlm::ComError& error) {
        return RefuseClient(error.what(), error.Error(), connection);
    } catch (const std::exception& error) {
        return RefuseClient(error.what(), E_FAIL, connection);
    }
}

// A failure to send the refusal is logged and goes no further, so the caller receives the error
// that caused the refusal.
HRESULT CKVBIMAPFilter::RefuseClient(std::string_view description, HRESULT error,
                                     std::string_view connection) {
    QueueReply(kRefusal);
    Log(kKVBLogError, std::string("<<< ") + kRefusal);
    try {
        SendReply(false, 0);
    } catch (const vlm::ComError& sendError) {
        Log(kKVBLogError, sendError.what());
    }
    Log(kKVBLogError, description);
    Log(kKVBLogError, connection);
    return error;
}

// Selects the folder and makes one record per FETCH line, in the order of the response. A record's
// position is the index the other methods receive, so the list must keep its order for the whole
// session.
HRESULT CKVBIMAPFilter::LoadMessageList() {
    Messages().RemoveAll();
    ComPtr<IKVBPropertyArray> props;
    Account()->get_CustomProperties(props.ReleaseAndGetAddressOf());
    // Broker mode serves exactly one folder, never its subfolders.
    const LONG checkFolder = NumberSetting(props.Get(), "CheckFolder") & 0xFFFF;
    // Only the low 16 bits decide: -1 becomes 65535 and counts as set, while 65536 becomes 0 and
    // counts as clear.
    const LONG checkSubFolders = NumberSetting(props.Get(), "CheckSubFolders") & 0xFFFF;
    if (checkFolder == 0 || checkSubFolders != 0)
        Raise(kSingleFolderError);
    const std::string folder = TextSetting(props.Get(), "IMAPFolder");
    const std::string onWire = FolderOnWire(folder);

    // In IMAP a failed SELECT leaves no folder selected. The engine's selection is therefore
    // dropped first and set again only after the response has passed the check.
    engine_.ClearSelection();
    const std::string selection = engine_.SendSelect(onWire);
    engine_.CheckResponse(selection, kSelectError);
    engine_.SetSelection(selection, onWire);
    const LONG exists = engine_.FindNumber(selection, "EXISTS");
    // A negative number means that the response had no EXISTS line, which is an error, unlike a
    // folder with 0 messages.
    if (exists < 0)
        Raise(kExistsError);
    if (exists == 0)
        return S_OK;
    // One command covers the folder by sequence numbers: with 3 messages it asks for 1:3. Later
    // commands use the UIDs, which don't shift when messages are removed.
    const std::string tag =
        engine_.Command("FETCH 1:%u (UID RFC822.SIZE)\r\n", static_cast<unsigned>(exists));
    engine_.CheckResponse(tag, kFetchError);
    const DWORD validity = IMAPUidValidity(engine_, selection);
    for (const IMAPResponseItem* line : IMAPDataLines(engine_, tag, "FETCH")) {
        const IMAPResponseItem* uid = line->FindChild("UID");
        const IMAPResponseItem* size = line->FindChild("RFC822.SIZE");
        KVBBrokerMessageRecord record;
        record.SourceId = uid ? static_cast<DWORD>(uid->number) : 0;
        record.Size = size ? size->number : 0;
        record.SourceLength = static_cast<DWORD>(record.Size);
        // A UID is unique only together with the folder's UIDVALIDITY, so the identifier is made
        // from the folder, the validity and the UID.
        record.Uid = IMAPMessageId(folder, validity, record.SourceId);
        Messages().Add(record);
    }
    return S_OK;
}

// The buffer must come in empty: its whole content is counted in the status line and served.
HRESULT CKVBIMAPFilter::ReadMessage(LONG index, std::string& buffer) {
    // Read whole before any of it is served: the octets the status line gives depend on the text's end
    // (a line end after a last line without one, a header end after a text without an empty line).
    HRESULT hr =
        StreamText(Messages()[index].SourceId, [&](std::string_view piece) { buffer.append(piece); });
    // Nothing has been queued yet, so a failed fetch leaves no status line behind.
    if (FAILED(hr))
        return hr;
    // If HeaderEndAdded gives 4 for a text of 100 bytes, the status line says 104. The cap keeps
    // the number from turning negative in a LONG.
    const std::size_t served = buffer.size() + HeaderEndAdded(buffer);
    QueueStatusLine(static_cast<LONG>(std::min<std::size_t>(served, INT32_MAX)));
    const std::string_view text = buffer;
    for (std::size_t at = 0; at < text.size(); at += kMessageFlushSize) {
        const std::string_view piece = text.substr(at, kMessageFlushSize);
        // The final piece is announced as the last only when nothing is added after it. If a
        // header end is still to come, that piece goes out like the others and CompleteHeader
        // follows.
        if (at + piece.size() == text.size() && served == text.size())
            OnLastSourceData(piece);
        else
            OnSourceData(piece);
    }
    CompleteHeader(buffer);
    return S_OK;
}

// The sink is in place before the command is sent, so the literal meets it as soon as it is
// parsed. This returns only when the fetch has ended, so a sink may refer to the caller's local
// variables.
HRESULT CKVBIMAPFilter::StreamText(DWORD uid, IMAPBrokerConnector::Sink sink) {
    HRESULT hr = S_OK;
    engine_.StreamTo(std::move(sink));
    try {
        const std::string tag = engine_.Command("UID FETCH %u:%u BODY.PEEK[]\r\n", static_cast<unsigned>(uid),
                                                static_cast<unsigned>(uid));
        engine_.CheckResponse(tag, kUidFetchError);
    } catch (const vlm::ComError& error) {
        // The rest of the response may still be on its way; no later command may read it as its own.
        server_->Close();
        hr = Report(error);
    }
    // Cleared after success and after a reported failure. Otherwise the next header literal would
    // go to this sink, whose captured variables may no longer exist.
    engine_.StreamTo(nullptr);
    return hr;
}

// Lets a failure pass to the caller as an exception. If several lines carry a BODY with data, the
// last one is taken; if none does, the result is empty.
std::string CKVBIMAPFilter::FetchHeader(DWORD uid) {
    const std::string tag = engine_.Command("UID FETCH %u:%u BODY.PEEK[HEADER]\r\n",
                                            static_cast<unsigned>(uid), static_cast<unsigned>(uid));
    engine_.CheckResponse(tag, kUidFetchError);
    ComPtr<IKVBDataObject> header;
    for (IMAPResponseItem* line : IMAPDataLines(engine_, tag))
        if (IMAPResponseItem* body = line->FindChild("BODY"); body && body->data)
            header = body->TakeData();
    return TextOf(header.Get());
}

// Appends to buffer. "A: 1\r\n\r\n" is cut to "A: 1\r\n", and "A: 1" without a line end becomes
// the same.
HRESULT CKVBIMAPFilter::ReadHeader(LONG index, std::string& buffer) {
    try {
        std::string header = FetchHeader(Messages()[index].SourceId);
        // The header lines, each ending "\r\n", without the empty line that closes them.
        if (header.ends_with("\r\n\r\n"))
            header.resize(header.size() - 2);
        else if (!header.empty() && !header.ends_with("\r\n"))
            header += "\r\n";
        buffer += header;
        return S_OK;
    } catch (const vlm::ComError& error) {
        return Report(error);
    }
}

// The callback take returns false once it has enough.
HRESULT CKVBIMAPFilter::ReadTopText(LONG index, std::int64_t bodyLines,
                                    const std::function<bool(std::string_view)>& take) {
    const DWORD uid = Messages()[index].SourceId;
    // The header arrives in one piece, so take is called once and its answer isn't needed.
    if (bodyLines == 0) {
        try {
            take(FetchHeader(uid));
            return S_OK;
        } catch (const vlm::ComError& error) {
            return Report(error);
        }
    }
    // The whole text is read even once the cut is reached: the response must be read to its end.
    bool taking = true;
    // After take has returned false, further pieces are dropped while the fetch runs on.
    return StreamText(uid, [&](std::string_view piece) {
        if (taking)
            taking = take(piece);
    });
}

// Raises when the server refuses a step. A refused STORE ends the loop before EXPUNGE, so messages
// marked up to then stay in the folder with their flag.
HRESULT CKVBIMAPFilter::CommitDeletions() {
    bool stored = false;
    for (LONG i = 0; i < Messages().Count(); ++i) {
        const KVBBrokerMessageRecord& record = Messages()[i];
        if (!record.Deleted)
            continue;
        const std::string tag =
            engine_.Command("UID STORE %u:%u +FLAGS (\\Deleted)\r\n", static_cast<unsigned>(record.SourceId),
                            static_cast<unsigned>(record.SourceId));
        engine_.CheckResponse(tag, kStoreError);
        stored = true;
    }
    // EXPUNGE removes every message in the folder that carries \Deleted, including those marked by
    // other clients, so it isn't sent when this session marked none.
    if (stored)
        engine_.CheckResponse(engine_.Command("EXPUNGE\r\n"), kExpungeError);
    return S_OK;
}

// The client's "+OK" waits for the server's answer, so it also tells that the server connection
// still works. The command restarts the server's inactivity timer too.
HRESULT CKVBIMAPFilter::OnNOOP() {
    try {
        engine_.CheckResponse(engine_.Command("NOOP\r\n"), kNoopError);
        QueueReply("+OK\r\n");
        return S_OK;
    } catch (const vlm::ComError& error) {
        return Report(error);
    }
}

// Deletions come first, while the folder is still selected and the maildrop locked. A failure in
// any step up to LOGOUT returns before the sign-off, so the client isn't told that the session
// ended well.
HRESULT CKVBIMAPFilter::OnQUIT() {
    try {
        HRESULT hr = CommitDeletions();
        if (FAILED(hr))
            return hr;
        hr = UnlockMaildrop();
        if (FAILED(hr))
            return hr;
        engine_.CheckResponse(engine_.Command("LOGOUT\r\n"), kLogoutError);
        // Taken before the list is emptied, because the session summary needs the count.
        const LONG listed = Messages().Count();
        Messages().RemoveAll();
        SendLogged(GetSignOff());
        LogSessionSummary(listed);
        return S_OK;
    } catch (const vlm::ComError& error) {
        return Report(error);
    }
}
