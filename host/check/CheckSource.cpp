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

// The system's reason for a failed connection, from the WinSock code the socket connector's words give
// ("... Error code: 10061").
std::string ConnectReason(std::string_view words) {
    constexpr std::string_view kCode = "Error code: ";
    const std::size_t at = words.find(kCode);
    if (at == std::string_view::npos)
        return {};
    int code = 0;
    const char* digits = words.data() + at + kCode.size();
    std::from_chars(digits, words.data() + words.size(), code);
    static constexpr struct {
        int code;
        const char* reason;
    } kReasons[] = {
        {10013, "permission denied"},
        {10049, "address not available"},
        {10050, "network down"},
        {10051, "network unreachable"},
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
// one, else the code's; a bare E_FAIL adds nothing (the client logged the server's answer).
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
    throw ComError(hr, std::string_view(why.empty() ? what : what + ": " + why));
}

std::u16string CustomText(IKVBUser* account, const char* name) {
    Variant value = KVBPeekAccountSetting(account, name);
    if (FAILED(value.ChangeType(VT_BSTR)) || !value->bstrVal)
        return {};
    return std::u16string(value->bstrVal, SysStringLen(value->bstrVal));
}

// The folder the account names, "" when it reads INBOX.
std::u16string FolderSetting(IKVBUser* account) {
    return KVBPeekAccountNumber(account, "CheckFolder") ? CustomText(account, "IMAPFolder")
                                                        : std::u16string();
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
            Bstr name;
            account_->get_Name(name.ReleaseAndGetAddressOf());
            std::string words = e.what();
            std::replace(words.begin(), words.end(), '\r', ' ');
            std::replace(words.begin(), words.end(), '\n', ' ');
            if (log_)
                log_(kCheckLogError, WideToAnsi(name.View()) + ": " + words);
            const std::string reason = ConnectReason(words);
            throw ComError(e.Error(), std::string_view(reason.empty() ? words : where + ": " + reason));
        }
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

    MessageIdentity Identity(const CheckEntry& entry) override {
        ComPtr<IKVBMessage> header;
        Check(Create(registrator_, CLSID_KVBMessage, header), "no message object");
        Check(client_->LoadHeader(entry.index, header.Get()), "POP3 TOP failed");
        return IdentityOf(header.Get());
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
};

class IMAPSource final : public SourceBase {
public:
    using SourceBase::SourceBase;

    void Connect() override {
        const Bstr password = Password();
        OpenConnector();
        Check(Create(registrator_, CLSID_KVBIMAPClient, client_), "no IMAP client");
        Check(client_->Connect(connector_.Get(), Login().Get(), password.Get(), loggerId_),
              "IMAP login failed");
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
        Check(client_->LoadFoldersInfo(delimiters.ReleaseAndGetAddressOf(), names.ReleaseAndGetAddressOf()),
              "IMAP LIST failed");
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
        try {
            Check(client_->SelectFolder(Bstr(folder).Get()), what);
        } catch (const ComError& e) {
            // The client raises its failure in its own words, which name no folder.
            if (std::string_view(e.what()).starts_with(what))
                throw;
            throw ComError(e.Error(), std::string_view(what + ": " + e.what()));
        }
        Check(client_->LoadMessagesInfo(), "IMAP listing failed");
        LONG count = 0;
        Check(client_->get_QueueSize(&count), "IMAP listing failed");
        std::vector<CheckEntry> entries(static_cast<std::size_t>(std::max<LONG>(count, 0)));
        for (LONG i = 0; i < count; ++i) {
            CheckEntry& entry = entries[static_cast<std::size_t>(i)];
            LONG number = 0;
            Bstr uid;
            Check(client_->get_MessageInfo(i, &number, uid.ReleaseAndGetAddressOf(), &entry.size,
                                           &entry.imapFlags),
                  "IMAP listing failed");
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
        Check(client_->LoadMessage(entry.index, message), "IMAP FETCH failed");
    }

    MessageIdentity Identity(const CheckEntry& entry) override {
        ComPtr<IKVBMessage> header;
        Check(Create(registrator_, CLSID_KVBMessage, header), "no message object");
        Check(client_->LoadHeader(entry.index, header.Get()), "IMAP header FETCH failed");
        return IdentityOf(header.Get());
    }

    void Remove(const CheckEntry& entry) override {
        Check(client_->DeleteMessage(entry.index), "IMAP delete failed");
        Asked(entry);
    }

    // The client stores the deletions and expunges them as it logs out; a failure of the LOGOUT
    // alone comes after every EXPUNGE was answered OK.
    void SignOff() override {
        if (client_) {
            try {
                std::optional<KVBReplyDeadline> deadline;
                LimitSignOff(deadline);
                Check(client_->Disconnect(), "IMAP sign-off failed");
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
