/*
 * Gives COM callers and scripts an IMAP mailbox: requests become IMAP commands, and the parsed
 * answers are looked up by command tag. A caller connects, selects a folder and lists it; the
 * listing fills a table whose zero-based index the load, info, delete and prefetch calls take.
 * Deletions are gathered per selection and reach the server at disconnect. One message may be
 * fetched ahead, tracked by its index, command tag and kept body, and a load consults that state
 * before it sends a fetch. Failures are mostly raised as ComError, which Invoke reports to
 * scripts.
 */
#include "connectors/imap/IMAPClient.h"

#include "connectors/ComErrorDispatch.h"
#include "connectors/OutArguments.h"
#include "connectors/ServerAnswer.h"
#include "connectors/imap/IMAPResponseLines.h"
#include "connectors/imap/IMAPText.h"
#include "connectors/imap/IMAPUidSets.h"
#include "framework/host/HostInterfaces.h"
#include "framework/layers/DescriptorText.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {
constexpr char16_t kImapClientErrorSource[] = u"Connectors.KVBIMAPClient";
constexpr char kSourceName[] = "IMAP Checker";

// The messages one listing command asks for: far below the engine's lines per response, so no honest
// listing nears that cap, and the lines of one range (parsed items of a few hundred bytes each) are all a
// listing holds at once beside its table.
constexpr LONG kListingRange = 50'000;
// The most messages a folder may claim: the table holds 16 bytes per message and `velmora check` about
// 145 in all while it lists (bench_check_large: peak 218 MB at 1,000,000 messages, 630 MB at 4,000,000),
// so this bounds a listing near 1.5 GB; a claim beyond it is refused before anything is allocated.
constexpr LONG kMaxListedMessages = 10'000'000;

constexpr DISPID kMessageInfoId = 6;
constexpr DISPID kLoadFoldersInfoId = 9;
constexpr DISPID kFolderInfoId = 11;
constexpr KVBExtraMember kImapClientOutMembers[] = {{u"MessageInfo", kMessageInfoId},
                                                    {u"LoadFoldersInfo", kLoadFoldersInfoId},
                                                    {u"FolderInfo", kFolderInfoId}};

constexpr char kImapGreetingError[] = "IMAPConnector::Connect -> Can't get initial response";
constexpr char kImapLoginError[] = "IMAPConnector::Connect -> Can't process LOGIN response";
constexpr char kImapSelectError[] = "IMAPConnector::SelectFolder -> Can't process SELECT command";
constexpr char kNotSelectedError[] = "IMAPConnector::LoadMessagesInfo -> Please, select work folder first";
constexpr char kImapExistsError[] = "IMAPConnector::LoadMessagesInfo -> Can't find EXISTS response";
constexpr char kImapFetchError[] = "IMAPConnector::LoadMessagesInfo -> Can't process FETCH response";
constexpr char kImapTooManyError[] = "IMAPConnector::LoadMessagesInfo -> Too many messages";
constexpr char kInfoNumberError[] = "IMAPConnector::LoadMessagesInfo -> Invalid message number";
constexpr char kMessageNumberError[] = "IMAPConnector::LoadMessage -> Invalid message number";
constexpr char kMessageFetchError[] = "IMAPConnector::LoadMessage -> Can't process UID FETCH response";
constexpr char kHeaderNumberError[] = "IMAPConnector::LoadHeader -> Invalid message number";
constexpr char kHeaderFetchError[] = "IMAPConnector::LoadHeader -> Can't process UID FETCH response";
constexpr char kDeleteNumberError[] = "IMAPConnector::DeleteMessage -> Invalid message number";
constexpr char kListError[] = "IMAPConnector::LoadFoldersInfo -> Can't process LIST command";
constexpr char kImapStoreError[] = "IMAPConnector::Disconnect -> Can't delete message";
constexpr char kImapExpungeError[] = "IMAPConnector::Disconnect -> Can't commit deleted messages";
constexpr char kImapUidExpungeError[] = "IMAPConnector::Disconnect -> The server refused UID EXPUNGE";
constexpr char kImapCapabilityError[] = "IMAPConnector::Disconnect -> Can't process CAPABILITY response";
constexpr char kImapLogoutError[] = "IMAPConnector::Disconnect -> Can't process LOGOUT response";

struct FlagBit {
    const char* name;
    LONG bit;
};
// A message that is \Seen and \Flagged is reported as 0x1 | 0x4 = 0x5; flags not in this table add
// nothing.
constexpr FlagBit kFlagBits[] = {
    {"\\Seen", 0x1},    {"\\Answered", 0x2}, {"\\Flagged", 0x4},
    {"\\Deleted", 0x8}, {"\\Draft", 0x10},   {"\\Recent", 0x20},
};

[[noreturn]] void RaiseImapError(const char* description) {
    throw vlm::ComError(E_FAIL, std::string_view(description));
}

// CheckResponse, with the server's answer after errorText when it refused: its reason reaches the user.
void CheckAnswered(IMAPConnector& engine, const std::string& tag, std::string_view errorText) {
    try {
        engine.CheckResponse(tag, errorText);
    } catch (const vlm::ComError&) {
        // CheckResponse throws without releasing the command's lines, so the refusal can still be
        // read by tag. An empty tag (argument refused before sending) or no lines (response
        // abandoned) leaves nothing to quote, and the plain error goes on.
        const auto lines = engine.Lines(tag);
        if (tag.empty() || lines.empty())
            throw;
        const IMAPResponseItem& answer = *lines.back();
        throw vlm::ComError(E_FAIL, std::string(errorText) + ": the server answered " +
                                        KVBServerAnswerText(answer.text.empty()
                                                                ? answer.keyword
                                                                : answer.keyword + " " + answer.text));
    }
}

BSTR NewImapClientBstr(std::string_view ansi) {
    return KVBBstrText(ansi).Detach();
}

// BODY.PEEK fetches without setting \Seen. UID 42 with HEADER gives "UID FETCH 42:42
// BODY.PEEK[HEADER]". Two ten-digit UIDs with HEADER take 51 characters, so the buffer holds the
// longest text used here.
std::string FetchCommand(DWORD uid, const char* section) {
    char command[64];
    std::snprintf(command, sizeof command, "UID FETCH %u:%u BODY.PEEK[%s]\r\n", static_cast<unsigned>(uid),
                  static_cast<unsigned>(uid), section);
    return command;
}

LONG FlagsOf(const IMAPResponseItem& flags) {
    LONG bits = 0;
    for (const auto& flag : flags.children)
        for (const FlagBit& known : kFlagBits)
            if (vlm::EqualsNoCase(flag->value, known.name))
                bits |= known.bit;
    return bits;
}
} // namespace

HRESULT CKVBIMAPClient::FinalConstruct() {
    // Without a host logger the client still works, unlogged.
    ComPtr<IKVBLogger> logger;
    KVBGetHostObject(uuidof<IKVBLogger>(), reinterpret_cast<void**>(logger.ReleaseAndGetAddressOf()));
    // SetTransport skips a null connector, and it keeps this logger when Connect later passes a
    // null one.
    engine_.SetTransport(nullptr, logger.Get(), kSourceName, 0);
    return S_OK;
}

HRESULT CKVBIMAPClient::Connect(IKVBConnector* pConnector, BSTR bUsername, BSTR bPassword, LONG lPID) {
    if (!pConnector)
        return E_INVALIDARG;
    DropAhead();
    engine_.SetTransport(pConnector, nullptr, kSourceName, lPID);
    uidPlus_.reset();
    std::string greeting;
    // An empty tag puts the engine in greeting mode; it fills in a tag of its own, under which the
    // greeting's lines are then looked up.
    engine_.ReadResponse(greeting);
    NoteCapabilities(greeting);
    // A server that greets with PREAUTH has authenticated the connection already.
    if (engine_.CheckGreeting(greeting, kImapGreetingError))
        return S_OK;
    const std::string login = engine_.SendLogin(KVBAnsiText(bUsername), KVBAnsiText(bPassword));
    CheckAnswered(engine_, login, kImapLoginError);
    // Those of the greeting may change with the login: only the login's own list counts.
    uidPlus_.reset();
    NoteCapabilities(login);
    return S_OK;
}

// Reads the list from either place a server may put it. In "[CAPABILITY IMAP4rev1 UIDPLUS] ready"
// the code takes 12 characters and the closing bracket stands at index 29, so the 17 characters
// "IMAP4rev1 UIDPLUS" are searched. Without a closing bracket the count is huge and substr stops
// at the end of the text.
void CKVBIMAPClient::NoteCapabilities(const std::string& tag) {
    constexpr std::string_view kCode = "[CAPABILITY ";
    for (const auto& line : engine_.Lines(tag)) {
        std::string_view words;
        if (vlm::EqualsNoCase(line->keyword, "CAPABILITY"))
            words = line->text;
        else if (line->text.size() > kCode.size() &&
                 vlm::EqualsNoCase(std::string_view(line->text).substr(0, kCode.size()), kCode))
            words = std::string_view(line->text).substr(kCode.size(), line->text.find(']') - kCode.size());
        else
            continue;
        // Whole words are compared, so a longer name that contains UIDPLUS does not count. When
        // several lines carry a list, the last one decides.
        bool uidPlus = false;
        while (!words.empty()) {
            const std::size_t end = words.find(' ');
            uidPlus = uidPlus || vlm::EqualsNoCase(words.substr(0, end), "UIDPLUS");
            words = end == std::string_view::npos ? std::string_view() : words.substr(end + 1);
        }
        uidPlus_ = uidPlus;
    }
}

// The old selection is given up before the command goes out, because a failed SELECT leaves no
// mailbox selected. SetSelection follows the check, so a refused folder is not recorded as
// current, and it makes the engine keep these lines for LoadMessagesInfo.
void CKVBIMAPClient::Select(const std::string& folder) {
    DropAhead();
    engine_.ClearSelection();
    const std::string tag = engine_.SendSelect(folder);
    CheckAnswered(engine_, tag, kImapSelectError);
    engine_.SetSelection(tag, folder);
}

HRESULT CKVBIMAPClient::SelectFolder(BSTR bstrFolder) {
    Select(KVBAnsiText(bstrFolder));
    return S_OK;
}

HRESULT CKVBIMAPClient::LoadMessagesInfo() {
    DropAhead();
    // Cleared before the checks, so a listing that fails early leaves an empty table, not the
    // previous folder's.
    messages_.clear();
    if (engine_.SelectionTag().empty())
        RaiseImapError(kNotSelectedError);
    // The count comes from the stored SELECT response, so messages that arrive later are outside
    // this listing. A count from 2^31 to 2^32 - 1 turns negative in the parser and is refused like
    // a missing one.
    const LONG exists = engine_.FindNumber(engine_.SelectionTag(), "EXISTS");
    if (exists < 0)
        RaiseImapError(kImapExistsError);
    if (exists > kMaxListedMessages)
        RaiseImapError(("IMAPConnector::LoadMessagesInfo -> listing too large: the folder holds " +
                        std::to_string(exists) + " messages, over the " + std::to_string(kMaxListedMessages) +
                        " a listing takes")
                           .c_str());
    // Kept with the table because get_MessageInfo builds message ids from them later, when another
    // folder may be selected.
    listedFolder_ = engine_.SelectedFolder();
    listedValidity_ = IMAPUidValidity(engine_, engine_.SelectionTag());
    messages_.reserve(static_cast<std::size_t>(std::min(exists, kListingRange)));
    // A folder of 120,000 messages is asked for as 1:50000, 50001:100000 and 100001:120000.
    // Sending a FETCH makes the engine release the lines of the one before, while the SELECT lines
    // stay.
    for (LONG first = 1; first <= exists; first += kListingRange) {
        const LONG last = std::min(exists, first + kListingRange - 1);
        const std::string tag = engine_.Command("FETCH %u:%u (UID FLAGS RFC822.SIZE)\r\n",
                                                static_cast<unsigned>(first), static_cast<unsigned>(last));
        engine_.CheckResponse(tag, kImapFetchError);
        for (const IMAPResponseItem* line : IMAPDataLines(engine_, tag, "FETCH")) {
            // A server that answers a range with more lines than it holds cannot grow the table past
            // the messages it claims.
            if (messages_.size() >= static_cast<std::size_t>(exists))
                RaiseImapError(kImapTooManyError);
            // What the line lacks keeps its default. Entries stand in the order their lines
            // arrive, and that position is the index callers use.
            MessageEntry entry;
            if (const IMAPResponseItem* uid = line->FindChild("UID")) {
                // The parser holds the 32-bit UID in a signed LONG; the cast restores it, so
                // 3000000000, held as -1294967296, is whole again.
                entry.uid = static_cast<DWORD>(uid->number);
                entry.hasUid = true;
            }
            if (const IMAPResponseItem* flags = line->FindChild("FLAGS"))
                entry.flags = FlagsOf(*flags);
            if (const IMAPResponseItem* size = line->FindChild("RFC822.SIZE"); size && size->number > 0)
                entry.size = size->number;
            messages_.push_back(entry);
        }
    }
    return S_OK;
}

const CKVBIMAPClient::MessageEntry& CKVBIMAPClient::EntryAt(LONG lNum, const char* error) const {
    if (lNum < 0 || static_cast<std::size_t>(lNum) >= messages_.size())
        RaiseImapError(error);
    return messages_[static_cast<std::size_t>(lNum)];
}

// Answers from the kept body, from the response still pending, or with a new UID FETCH, in that
// order. A null pMessage is allowed: the body is still taken and then dropped. numberError goes
// with an index outside the table, fetchError with a refused command.
HRESULT CKVBIMAPClient::LoadBody(LONG lNum, IKVBMessage* pMessage, const char* section,
                                 const char* numberError, const char* fetchError) {
    const DWORD uid = EntryAt(lNum, numberError).uid;
    const bool whole = *section == '\0';
    if (whole && lNum == prefetchIndex_ && keptBody_) {
        // Taken out of the keep, so a second load of the same message goes to the server.
        const ComPtr<IKVBDataObject> data = *std::exchange(keptBody_, std::nullopt);
        prefetchIndex_ = -1;
        if (pMessage)
            pMessage->put_Message(data.Get());
        return S_OK;
    }
    // The tags are compared because another command reads the pending response and empties the
    // engine's ahead tag; prefetchTag_ then names a response that is gone, and the message is
    // fetched anew.
    const bool ahead =
        whole && lNum == prefetchIndex_ && !prefetchTag_.empty() && engine_.AheadTag() == prefetchTag_;
    // KeepAhead must run before the new command is sent: SendCommand would read the pending
    // response itself and release its lines, and the body fetched ahead would be lost.
    if (!ahead)
        KeepAhead();
    else
        prefetchIndex_ = -1;
    prefetchTag_.clear();
    const std::string command = FetchCommand(uid, section);
    const std::string tag = ahead ? engine_.ReadAhead() : engine_.SendCommand(command, command);
    engine_.CheckResponse(tag, fetchError);
    if (const std::optional<ComPtr<IKVBDataObject>> data = TakeBody(tag)) {
        if (pMessage)
            pMessage->put_Message(data->Get());
        return S_OK;
    }
    // The server said OK but sent no BODY, as it does for a UID that no longer exists.
    return E_FAIL;
}

std::optional<ComPtr<IKVBDataObject>> CKVBIMAPClient::TakeBody(const std::string& tag) {
    for (IMAPResponseItem* line : IMAPDataLines(engine_, tag))
        if (IMAPResponseItem* body = line->FindChild("BODY"))
            return body->TakeData();
    return std::nullopt;
}

void CKVBIMAPClient::KeepAhead() {
    if (prefetchTag_.empty() || engine_.AheadTag() != prefetchTag_)
        return;
    prefetchTag_.clear();
    const std::string tag = engine_.ReadAhead();
    const auto lines = engine_.Lines(tag);
    // A refused fetch is not kept: the message's own load asks again and fails in its own words.
    if (!lines.empty() && vlm::EqualsNoCase(lines.back()->keyword, "OK"))
        keptBody_ = TakeBody(tag);
    if (!keptBody_)
        prefetchIndex_ = -1;
}

// The engine's own ahead tag is left alone; with prefetchTag_ empty it can no longer match, and
// PrefetchMessage answers S_FALSE until some command has read that response.
void CKVBIMAPClient::DropAhead() {
    prefetchIndex_ = -1;
    prefetchTag_.clear();
    keptBody_.reset();
}

HRESULT CKVBIMAPClient::LoadMessage(LONG lNum, IKVBMessage* pMessage) {
    return LoadBody(lNum, pMessage, "", kMessageNumberError, kMessageFetchError);
}

HRESULT CKVBIMAPClient::LoadHeader(LONG lNum, IKVBMessage* pMessage) {
    return LoadBody(lNum, pMessage, "HEADER", kHeaderNumberError, kHeaderFetchError);
}

HRESULT CKVBIMAPClient::get_MessageInfo(LONG lNum, LONG* lID, BSTR* bstrUID, LONG* lSize, LONG* lFlags) {
    const MessageEntry& entry = EntryAt(lNum, kInfoNumberError);
    // An out-pointer may be null and is then skipped. The UID goes out as a signed LONG, so one
    // above 2147483647 appears negative.
    if (lID)
        *lID = static_cast<LONG>(entry.uid);
    if (bstrUID)
        *bstrUID = NewImapClientBstr(entry.hasUid ? IMAPMessageId(listedFolder_, listedValidity_, entry.uid)
                                                  : std::string());
    if (lSize)
        *lSize = entry.size;
    if (lFlags)
        *lFlags = entry.flags;
    return S_OK;
}

HRESULT CKVBIMAPClient::get_QueueSize(LONG* size) {
    if (size)
        *size = static_cast<LONG>(messages_.size());
    return S_OK;
}

// Sends nothing: the UID waits for Disconnect. Lists are keyed by the SELECT's tag, not by folder
// name, so selecting the same folder twice can give two lists.
HRESULT CKVBIMAPClient::DeleteMessage(LONG lNum) {
    const DWORD uid = EntryAt(lNum, kDeleteNumberError).uid;
    const std::string& selection = engine_.SelectionTag();
    DeleteList* list = nullptr;
    for (DeleteList& candidate : deleteLists_)
        if (candidate.selectionTag == selection)
            list = &candidate;
    if (!list)
        list = &deleteLists_.emplace_back(DeleteList{engine_.SelectedFolder(), selection, {}});
    list->uids.push_back(uid);
    return S_OK;
}

HRESULT CKVBIMAPClient::LoadFoldersInfo(BSTR* bstrDelemiter, BSTR* bstrFolders) {
    const std::string tag = engine_.Command("LIST \"\" *\r\n");
    engine_.CheckResponse(tag, kListError);
    std::string delimiters;
    std::string folders;
    for (const IMAPResponseItem* line : IMAPDataLines(engine_, tag, "LIST")) {
        // The parser files attributes, delimiter and name as children 0, 1 and 2. Both texts gain
        // one entry per folder, so entry n of one belongs to entry n of the other.
        if (line->children.size() < 3)
            continue;
        delimiters += IMAPItemText(*line->children[1]) + "\r\n";
        folders += IMAPItemText(*line->children[2]) + "\r\n";
    }
    // With no folder listed, or either pointer null, neither output is written and the call still
    // succeeds.
    if (!delimiters.empty() && !folders.empty() && bstrDelemiter && bstrFolders) {
        *bstrDelemiter = NewImapClientBstr(delimiters);
        *bstrFolders = NewImapClientBstr(folders);
    }
    return S_OK;
}

HRESULT CKVBIMAPClient::Disconnect() {
    DropAhead();
    for (DeleteList& list : deleteLists_) {
        if (list.selectionTag != engine_.SelectionTag())
            Select(list.folder);
        const std::vector<std::string> sets = imap::UidSets(list.uids);
        for (const std::string& set : sets)
            engine_.CheckResponse(engine_.Command("UID STORE %s +FLAGS (\\Deleted)\r\n", set.c_str()),
                                  kImapStoreError);
        // uidPlus_ is set to false before the answer is read, so a CAPABILITY response without a
        // list counts as no UIDPLUS, and the dereference below has a value.
        if (!sets.empty() && !uidPlus_.has_value()) {
            const std::string tag = engine_.Command("CAPABILITY\r\n");
            engine_.CheckResponse(tag, kImapCapabilityError);
            uidPlus_ = false;
            NoteCapabilities(tag);
        }
        if (!sets.empty() && *uidPlus_) {
            for (const std::string& set : sets)
                CheckAnswered(engine_, engine_.Command("UID EXPUNGE %s\r\n", set.c_str()),
                              kImapUidExpungeError);
        } else if (!sets.empty()) {
            CheckAnswered(engine_, engine_.Command("EXPUNGE\r\n"), kImapExpungeError);
        }
        // Emptied once the expunge has succeeded, so a Disconnect repeated after a later failure
        // does not delete these again.
        list.uids.clear();
    }
    engine_.CheckResponse(engine_.Command("LOGOUT\r\n"), kImapLogoutError);
    return S_OK;
}

HRESULT CKVBIMAPClient::PrefetchMessage(LONG lNum) {
    // A bad index is S_FALSE here, not an error: a prefetch is optional, and the load itself
    // reports the index.
    if (lNum < 0 || static_cast<std::size_t>(lNum) >= messages_.size())
        return S_FALSE;
    // One message at a time: while a response is unread or a body is kept, a repeat for the same
    // message is S_OK and another gets S_FALSE.
    if (!engine_.AheadTag().empty() || keptBody_)
        return lNum == prefetchIndex_ ? S_OK : S_FALSE;
    prefetchTag_ = engine_.SendAhead(FetchCommand(messages_[static_cast<std::size_t>(lNum)].uid, ""));
    prefetchIndex_ = lNum;
    return S_OK;
}

HRESULT CKVBIMAPClient::get_FolderInfo(LONG*, LONG*) {
    return S_OK;
}

HRESULT CKVBIMAPClient::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    return KVBExtraIDsOfNames(vlm::DispatchImpl<IKVBIMAPClient>::GetIDsOfNames(iid, names, count, lcid, ids),
                              kImapClientOutMembers, names, count, ids);
}

HRESULT CKVBIMAPClient::InvokeOutMember(DISPID id, WORD flags, DISPPARAMS* params) {
    VARIANT* args[5] = {};
    if (id == kFolderInfoId)
        return KVBMethodArguments(flags, params, 2, args); // writes nothing
    if (id == kLoadFoldersInfoId) {
        HRESULT hr = KVBMethodArguments(flags, params, 2, args);
        vlm::Bstr delimiters, folders;
        if (SUCCEEDED(hr))
            hr = LoadFoldersInfo(delimiters.ReleaseAndGetAddressOf(), folders.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr) && folders.Get()) {
            KVBStoreText(*args[0], delimiters);
            KVBStoreText(*args[1], folders);
        }
        return hr;
    }
    // Invoke lets in just the three listed ids, so what remains is MessageInfo: args[0] brings the
    // index, args[1] to args[4] receive the results. An index outside the table throws in
    // get_MessageInfo, before anything is stored.
    LONG index = 0;
    HRESULT hr = KVBMethodArguments(flags, params, 5, args);
    if (SUCCEEDED(hr))
        hr = KVBLongArgument(*args[0], index);
    if (FAILED(hr))
        return hr;
    LONG uid = 0, size = 0, messageFlags = 0;
    vlm::Bstr uidText;
    hr = get_MessageInfo(index, &uid, uidText.ReleaseAndGetAddressOf(), &size, &messageFlags);
    KVBStoreLong(*args[1], uid);
    KVBStoreText(*args[2], uidText);
    KVBStoreLong(*args[3], size);
    KVBStoreLong(*args[4], messageFlags);
    return hr;
}

HRESULT CKVBIMAPClient::Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    // The wrapper surrounds both routes, so a ComError from an extra member or from the
    // interface's own dispatch is reported under the same source name.
    return InvokeReportingComError(
        [&] {
            if (KVBIsExtraMember(kImapClientOutMembers, id))
                return InvokeOutMember(id, flags, params);
            return vlm::DispatchImpl<IKVBIMAPClient>::Invoke(id, iid, lcid, flags, params, result, excepInfo,
                                                             argErr);
        },
        kImapClientErrorSource, excepInfo);
}
