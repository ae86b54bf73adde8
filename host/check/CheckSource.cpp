#include "host/check/CheckSource.h"

#include "accounts/AccountFlags.h"
#include "connectors/MessagePrefetch.h"
#include "framework/interfaces/AccountSetting.h"
#include "framework/interfaces/ConnectorInterface.h"
#include "framework/interfaces/IMAPClientInterface.h"
#include "framework/interfaces/POP3ClientInterface.h"
#include "framework/interfaces/ReplyDeadline.h"
#include "framework/registration/RegistratorCreate.h"
#include "framework/text/ImapFolderName.h"
#include "host/accounts/AccountSettings.h"
#include "host/check/PendingRemovals.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/ErrorText.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

namespace vlm::host {

namespace {

const std::u16string kInbox = u"INBOX";
constexpr LONG kCheckLogError = 2;
// The IMAP client's words when LOGOUT, the last command of its sign-off, fails.
constexpr std::string_view kLogoutFailure = "Can't process LOGOUT response";
// The clients' words in front of a server's refusal (connectors/ServerAnswer.h).
constexpr std::string_view kRefusedWords = "the server answered";

// The system's reason for a failed connection or session, from the socket connector's words: a WinSock
// code ("... Error code: 10061", "... Error code 10054"), a read that timed out or a peer that closed.
// Empty when the words are none of those. A server's refusal is read no further: its words are the
// server's, which may say anything.
std::string SocketReason(std::string_view words) {
    words = words.substr(0, words.find(kRefusedWords));
    if (words.find("Connection timeout") != std::string_view::npos)
        return "timed out";
    if (words.find("Other side terminated connection") != std::string_view::npos ||
        words.find("Invalid socket handle") != std::string_view::npos ||
        words.find("Connection gave no data") != std::string_view::npos)
        return "connection closed";
    constexpr std::string_view kCode = "Error code";
    const std::size_t at = words.find(kCode);
    if (at == std::string_view::npos)
        return {};
    std::size_t digits = at + kCode.size();
    while (digits < words.size() && (words[digits] == ':' || words[digits] == ' '))
        ++digits;
    int code = 0;
    if (std::from_chars(words.data() + digits, words.data() + words.size(), code).ec != std::errc())
        return {};
    static constexpr struct {
        int code;
        const char* reason;
    } kReasons[] = {
        {10013, "permission denied"},
        {10049, "address not available"},
        {10050, "network down"},
        {10051, "network unreachable"},
        {10053, "connection aborted"},
        {10054, "connection reset"},
        {10060, "timed out"},
        {10061, "connection refused"},
        {10065, "host unreachable"},
        {11001, "host not found"},
        {11002, "host not found for now (the name service did not answer)"},
        {11003, "host not found (the name service failed)"},
        {11004, "host has no address"},
    };
    for (const auto& known : kReasons)
        if (known.code == code)
            return known.reason;
    return "error code " + std::to_string(code);
}

std::u16string Text(const Bstr& text) {
    return std::u16string(text.View());
}

// Raises a returned failure with what in front of the callee's words: its error object's when it set
// one, else the code's; a bare E_FAIL adds nothing (the client logged the server's answer). The socket
// connector's words, which the client logged, give way to the system's reason in words.
void Check(HRESULT hr, const std::string& what) {
    if (SUCCEEDED(hr))
        return;
    std::string why = hr == E_FAIL ? std::string() : ErrorText(hr);
    try {
        ThrowIfFailed(hr);
    } catch (const ComError& e) {
        if (!e.Description().empty())
            why = e.what();
    }
    if (std::string reason = SocketReason(why); !reason.empty())
        why = std::move(reason);
    throw ComError(hr, std::string_view(why.empty() ? what : what + ": " + why));
}

// Check over a call that may also raise (the IMAP client raises rather than returns): a raised failure
// gets what in front too, and the system's reason in place of the socket connector's words.
template <class Call> void Checked(const std::string& what, Call call) {
    HRESULT hr;
    try {
        hr = call();
    } catch (const ComError& e) {
        const std::string words = e.what();
        if (std::string reason = SocketReason(words); !reason.empty())
            throw ComError(e.Error(), std::string_view(what + ": " + reason));
        if (words.starts_with(what))
            throw;
        throw ComError(e.Error(), std::string_view(what + ": " + words));
    }
    Check(hr, what);
}

// The folder the account names, "" when it reads INBOX.
std::u16string FolderSetting(IKVBUser* account) {
    return AnsiToWide(ImapFolderSetting(account));
}

// The lines of a "\r\n"-ended list.
std::vector<std::u16string> Lines(const Bstr& text) {
    std::vector<std::u16string> lines;
    std::u16string_view rest = text.View();
    while (!rest.empty()) {
        const std::size_t end = rest.find(u"\r\n");
        lines.emplace_back(rest.substr(0, end));
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 2);
    }
    return lines;
}

class SourceBase : public CheckSource {
public:
    SourceBase(IKVBRegistrator* registrator, IKVBUser* account, LONG loggerId, const CheckLimits& limits,
               CheckLog log)
        : registrator_(registrator), account_(account), loggerId_(loggerId), limits_(limits),
          log_(std::move(log)) {
        account->get_Flags(&flags_);
    }

    void Prefetch(const CheckEntry& entry) override {
        if (!prefetch_)
            return;
        try {
            prefetch_->PrefetchMessage(entry.index);
        } catch (const ComError&) {
            // The connection failed: the Load that follows says so.
        }
    }

    void Drop() override {
        prefetch_.Reset();
        asked_.clear();
        if (connector_)
            connector_->Close();
        connector_.Reset();
    }

protected:
    // The client's prefetch, when it has one.
    void FindPrefetch(IUnknown* client) { QueryInterfaceTo(client, prefetch_); }

    // Opens a new connector to the account's server.
    void OpenConnector() {
        Drop();
        Bstr server;
        LONG port = 0, timeout = 0;
        account_->get_Server(server.ReleaseAndGetAddressOf());
        account_->get_Port(&port);
        account_->get_Timeout(&timeout);
        Check(Create(registrator_, CLSID_KVBSocketConnector, connector_), "no socket connector");
        connector_->put_Timeout(timeout);
        const std::string where =
            "connection to " + WideToAnsi(server.View()) + ":" + std::to_string(port) + " failed";
        if (server.View().empty())
            throw ComError(E_FAIL, std::string_view(where + ": the account has no Server"));
        try {
            Check(connector_->Open(nullptr, server.Get(), port, 0), where);
        } catch (const ComError& e) {
            // The connector's own words go to the log; the line says why in the system's words.
            std::string words = e.what();
            std::replace(words.begin(), words.end(), '\r', ' ');
            std::replace(words.begin(), words.end(), '\n', ' ');
            if (log_)
                log_(kCheckLogError, AccountName() + ": " + words);
            const std::string reason = SocketReason(words);
            throw ComError(e.Error(), std::string_view(reason.empty() ? words : where + ": " + reason));
        }
    }

    std::string AccountName() const {
        Bstr name;
        account_->get_Name(name.ReleaseAndGetAddressOf());
        return WideToAnsi(name.View());
    }

    Bstr Login() const {
        Bstr login;
        account_->get_Account(login.ReleaseAndGetAddressOf());
        return login;
    }

    // The password to log in with; raised when there is none, as the broker refuses such an account.
    Bstr Password() const {
        Bstr password;
        account_->get_Password(password.ReleaseAndGetAddressOf());
        if (password.View().empty())
            throw ComError(E_FAIL, std::string_view("login refused: the account has no password (a sealed "
                                                    "password that does not open reads as none)"));
        return password;
    }

    const std::vector<std::u16string>& ConfirmedRemovals() const override { return confirmed_; }

    void Asked(const CheckEntry& entry) { asked_.push_back(entry.uid); }

    // The removals asked for in this session took effect.
    void ConfirmRemovals() {
        confirmed_.insert(confirmed_.end(), asked_.begin(), asked_.end());
        asked_.clear();
    }

    // One time limit for the whole sign-off, however its answers trickle in: the Timeout, longer by the
    // removals it carries out. None while the Timeout is 0 (no limit).
    void LimitSignOff(std::optional<KVBReplyDeadline>& deadline) {
        LONG timeout = 0;
        account_->get_Timeout(&timeout);
        if (!connector_ || timeout <= 0)
            return;
        const std::int64_t longer =
            timeout + static_cast<std::int64_t>(asked_.size()) * limits_.signOffMillisecondsPerRemoval;
        deadline.emplace(connector_.Get(), static_cast<LONG>(std::min<std::int64_t>(longer, INT32_MAX)));
        deadline->Start();
    }

    // Raises failure with what the sign-off left undone: the removals asked for stay pending.
    [[noreturn]] void SignOffFailed(const ComError& failure) const {
        if (asked_.empty())
            throw failure;
        throw ComError(failure.Error(),
                       std::string_view(std::string(failure.what()) +
                                        "; removal not confirmed: " + std::to_string(asked_.size()) +
                                        " messages stay pending for the next check"));
    }

    IKVBRegistrator* registrator_;
    ComPtr<IKVBUser> account_;
    LONG loggerId_;
    LONG flags_ = 0;
    ComPtr<IKVBConnector> connector_;
    ComPtr<IKVBMessagePrefetch> prefetch_;
    const CheckLimits limits_;
    const CheckLog log_;
    std::vector<std::u16string> asked_; // removals asked for in this session
    std::vector<std::u16string> confirmed_;
};

class POP3Source final : public SourceBase {
public:
    using SourceBase::SourceBase;

    void Connect() override {
        const Bstr password = Password();
        OpenConnector();
        Check(Create(registrator_, CLSID_KVBPOP3Client, client_), "no POP3 client");
        Check(client_->Connect(connector_.Get(), Login().Get(), password.Get(), loggerId_),
              "POP3 login failed");
        FindPrefetch(client_.Get());
    }

    std::vector<std::u16string> Folders() override { return {std::u16string()}; }

    std::vector<CheckEntry> Open(const std::u16string&) override {
        Check(client_->LoadMessagesInfo(), "POP3 listing failed");
        LONG count = 0;
        Check(client_->get_QueueSize(&count), "POP3 listing failed");
        std::vector<CheckEntry> entries(static_cast<std::size_t>(std::max<LONG>(count, 0)));
        for (LONG i = 0; i < count; ++i) {
            CheckEntry& entry = entries[static_cast<std::size_t>(i)];
            LONG number = 0;
            Bstr uid;
            Check(client_->get_MessageInfo(i, &number, uid.ReleaseAndGetAddressOf(), &entry.size),
                  "POP3 listing failed");
            entry.index = i;
            entry.uid = Text(uid);
        }
        return entries;
    }

    bool Wanted(const CheckEntry&) const override { return true; }
    // The POP3 sheet sets the bit when "Process Only New Messages" is NOT checked.
    bool NewOnly() const override { return !(flags_ & kKVBAccountNewMessagesOnly); }

    void Load(const CheckEntry& entry, IKVBMessage* message) override {
        Check(client_->LoadMessage(entry.index, message), "POP3 RETR failed");
    }

    std::optional<MessageIdentity> Identity(const CheckEntry& entry) override {
        ComPtr<IKVBMessage> text;
        Check(Create(registrator_, CLSID_KVBMessage, text), "no message object");
        if (topRefused_) {
            Check(client_->LoadMessage(entry.index, text.Get()), "POP3 RETR failed");
            return IdentityOf(text.Get());
        }
        try {
            Check(client_->LoadHeader(entry.index, text.Get()), "POP3 TOP failed");
        } catch (const ComError& e) {
            // The server's own refusal, as opposed to a lost connection: it does not do TOP.
            if (std::string_view(e.what()).find(kRefusedWords) == std::string_view::npos)
                throw;
            topRefused_ = true;
            if (log_)
                log_(kCheckLogError, AccountName() + ": " + e.what() +
                                         "; the messages whose removal is pending are read whole (RETR) to "
                                         "tell them apart");
            return std::nullopt;
        }
        return IdentityOf(text.Get());
    }

    void Remove(const CheckEntry& entry) override {
        Check(client_->DeleteMessage(entry.index), "POP3 DELE failed");
        Asked(entry);
    }

    // The server removes the messages marked with DELE only once it answers QUIT with "+OK".
    void SignOff() override {
        if (client_) {
            try {
                std::optional<KVBReplyDeadline> deadline;
                LimitSignOff(deadline);
                Check(client_->Disconnect(), "POP3 QUIT failed");
            } catch (const ComError& e) {
                SignOffFailed(e);
            }
        }
        client_.Reset();
        ConfirmRemovals();
        Drop();
    }

private:
    ComPtr<IKVBPOP3Client> client_;
    bool topRefused_ = false;
};

class IMAPSource final : public SourceBase {
public:
    using SourceBase::SourceBase;

    void Connect() override {
        const Bstr password = Password();
        OpenConnector();
        Check(Create(registrator_, CLSID_KVBIMAPClient, client_), "no IMAP client");
        Checked("IMAP login failed",
                [&] { return client_->Connect(connector_.Get(), Login().Get(), password.Get(), loggerId_); });
        FindPrefetch(client_.Get());
    }

    std::vector<std::u16string> Folders() override {
        std::u16string typed = FolderSetting(account_.Get());
        if (typed.empty())
            typed = kInbox;
        // The server names its folders in modified UTF-7, as the subfolders it lists come.
        const std::optional<std::string> onWire = ImapFolderOnWire(WideToAnsi(typed));
        if (!onWire)
            throw ComError(E_FAIL, std::string_view("the IMAP folder \"" + WideToAnsi(typed) +
                                                    "\" is neither UTF-8 nor modified UTF-7"));
        const std::u16string folder = AnsiToWide(*onWire);
        std::vector<std::u16string> folders{folder};
        if (!KVBPeekAccountNumber(account_.Get(), "CheckSubFolders"))
            return folders;
        Bstr delimiters, names;
        Checked("IMAP LIST failed", [&] {
            return client_->LoadFoldersInfo(delimiters.ReleaseAndGetAddressOf(),
                                            names.ReleaseAndGetAddressOf());
        });
        const std::vector<std::u16string> delimiterLines = Lines(delimiters);
        const std::vector<std::u16string> nameLines = Lines(names);
        for (std::size_t i = 0; i < nameLines.size() && i < delimiterLines.size(); ++i) {
            const std::u16string& delimiter = delimiterLines[i];
            const std::u16string& name = nameLines[i];
            if (delimiter.size() == 1 && name.size() > folder.size() + 1 && name.starts_with(folder) &&
                name[folder.size()] == delimiter[0])
                folders.push_back(name);
        }
        return folders;
    }

    std::vector<CheckEntry> Open(const std::u16string& folder) override {
        const std::string onWire = WideToAnsi(folder);
        const std::optional<std::string> shown = DecodeImapFolderName(onWire);
        const std::string what = "IMAP SELECT of \"" + (shown ? *shown : onWire) + "\" failed";
        Checked(what, [&] { return client_->SelectFolder(Bstr(folder).Get()); });
        Checked("IMAP listing failed", [&] { return client_->LoadMessagesInfo(); });
        LONG count = 0;
        Checked("IMAP listing failed", [&] { return client_->get_QueueSize(&count); });
        std::vector<CheckEntry> entries(static_cast<std::size_t>(std::max<LONG>(count, 0)));
        for (LONG i = 0; i < count; ++i) {
            CheckEntry& entry = entries[static_cast<std::size_t>(i)];
            LONG number = 0;
            Bstr uid;
            Checked("IMAP listing failed", [&] {
                return client_->get_MessageInfo(i, &number, uid.ReleaseAndGetAddressOf(), &entry.size,
                                                &entry.imapFlags);
            });
            entry.index = i;
            entry.uid = Text(uid);
        }
        return entries;
    }

    bool Wanted(const CheckEntry& entry) const override {
        constexpr LONG kSeen = 0x1, kAnswered = 0x2, kFlagged = 0x4, kDeleted = 0x8;
        if (entry.imapFlags & kDeleted)
            return false;
        if (flags_ & kKVBImapUnreadOnly && entry.imapFlags & kSeen)
            return false;
        if (flags_ & kKVBImapFlaggedOnly && !(entry.imapFlags & kFlagged))
            return false;
        return !(flags_ & kKVBImapAnsweredOnly && !(entry.imapFlags & kAnswered));
    }

    bool NewOnly() const override { return flags_ & kKVBAccountNewMessagesOnly; }

    void Load(const CheckEntry& entry, IKVBMessage* message) override {
        Checked("IMAP FETCH failed", [&] { return client_->LoadMessage(entry.index, message); });
    }

    std::optional<MessageIdentity> Identity(const CheckEntry& entry) override {
        ComPtr<IKVBMessage> header;
        Check(Create(registrator_, CLSID_KVBMessage, header), "no message object");
        Checked("IMAP header FETCH failed", [&] { return client_->LoadHeader(entry.index, header.Get()); });
        return IdentityOf(header.Get());
    }

    void Remove(const CheckEntry& entry) override {
        Checked("IMAP delete failed", [&] { return client_->DeleteMessage(entry.index); });
        Asked(entry);
    }

    // The client stores the deletions and expunges them as it logs out; a failure of the LOGOUT
    // alone comes after every EXPUNGE was answered OK.
    void SignOff() override {
        if (client_) {
            try {
                std::optional<KVBReplyDeadline> deadline;
                LimitSignOff(deadline);
                Checked("IMAP sign-off failed", [&] { return client_->Disconnect(); });
            } catch (const ComError& e) {
                if (std::string_view(e.what()).find(kLogoutFailure) == std::string_view::npos)
                    SignOffFailed(e);
                ConfirmRemovals();
                throw;
            }
        }
        client_.Reset();
        ConfirmRemovals();
        Drop();
    }

private:
    ComPtr<IKVBIMAPClient> client_;
};

} // namespace

std::vector<std::string> MailboxOf(CheckKind kind, IKVBUser* account) {
    Bstr server, user;
    LONG port = 0;
    account->get_Server(server.ReleaseAndGetAddressOf());
    account->get_Port(&port);
    account->get_Account(user.ReleaseAndGetAddressOf());
    std::vector<std::string> mailbox{kind == CheckKind::POP3 ? "pop3" : "imap", WideToAnsi(server.View()),
                                     std::to_string(port), WideToAnsi(user.View())};
    if (kind == CheckKind::IMAP) {
        mailbox.push_back(WideToAnsi(FolderSetting(account)));
        mailbox.push_back(KVBPeekAccountNumber(account, "CheckSubFolders") ? "subfolders" : "");
    }
    return mailbox;
}

std::string MailboxChange(const std::vector<std::string>& was, const std::vector<std::string>& now) {
    static constexpr const char* kFields[] = {"kind",    "Server", "Port",
                                              "Account", "folder", "CheckSubFolders"};
    const auto shown = [](std::size_t field, const std::vector<std::string>& mailbox) -> std::string {
        const std::string value = field < mailbox.size() ? mailbox[field] : std::string();
        if (field == 4)
            return value.empty() ? "INBOX" : value;
        if (field == 5)
            return value.empty() ? "off" : "on";
        return value.empty() ? "(none)" : value;
    };
    std::string change;
    for (std::size_t field = 0; field < std::size(kFields); ++field)
        if (shown(field, was) != shown(field, now))
            change += (change.empty() ? "" : "; ") + std::string(kFields[field]) + " was " +
                      shown(field, was) + ", now " + shown(field, now);
    return change;
}

std::string FolderShown(CheckKind kind, IKVBUser* account, int subfolders) {
    if (kind != CheckKind::IMAP)
        return {};
    std::string folder = ImapFolderSetting(account);
    if (folder.empty())
        folder = WideToAnsi(kInbox);
    // As typed in UTF-8 or modified UTF-7, shown decoded.
    if (const std::optional<std::string> onWire = ImapFolderOnWire(folder))
        if (const std::optional<std::string> decoded = DecodeImapFolderName(*onWire))
            folder = *decoded;
    // The line goes to a terminal: a control character a folder name may hold shows as '?'.
    for (char& c : folder)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    if (!KVBPeekAccountNumber(account, "CheckSubFolders"))
        return folder;
    if (subfolders < 0)
        return folder + " and its subfolders";
    return folder + " and " + std::to_string(subfolders) + (subfolders == 1 ? " subfolder" : " subfolders");
}

MessageIdentity IdentityOf(IKVBMessage* message) {
    const auto header = [message](const char16_t* name) {
        Bstr value;
        if (FAILED(message->get_Header(Bstr(name).Get(), value.ReleaseAndGetAddressOf())))
            return std::string();
        return WideToAnsi(value.View());
    };
    return {IdentityText(header(u"Message-ID")),
            HeaderDigest(header(u"Date"), header(u"From"), header(u"Subject"))};
}

std::unique_ptr<CheckSource> MakeCheckSource(CheckKind kind, IKVBRegistrator* registrator, IKVBUser* account,
                                             LONG loggerId, const CheckLimits& limits, CheckLog log) {
    if (kind == CheckKind::POP3)
        return std::make_unique<POP3Source>(registrator, account, loggerId, limits, std::move(log));
    return std::make_unique<IMAPSource>(registrator, account, loggerId, limits, std::move(log));
}

} // namespace vlm::host
