#include "host/check/CheckAccount.h"

#include "accounts/AccountFlags.h"
#include "accounts/AccountPageValues.h"
#include "framework/interfaces/AccountSetting.h"
#include "host/accounts/AccountsFile.h"
#include "host/check/CheckHistory.h"
#include "host/check/CheckSchedule.h"
#include "host/rules/MessageSize.h"
#include "host/rules/RuleSetReader.h"
#include "host/runtime/RegistratorCreate.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/ErrorText.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <unordered_set>

namespace vlm::host {

namespace {

// The accounts file is written whole and synced, so saving after every message would cost the
// history's size and a few milliseconds of syncing per message. A save comes once the messages not
// saved yet reach this share of the history (the saves' cost stays linear in the messages) but not
// sooner than kSaveMinInterval after the last one (the syncs stay a small share of the time), and at
// least every kSaveMaxInterval, so a crash loses little work.
constexpr std::size_t kSaveHistoryShare = 16;
constexpr auto kSaveMinInterval = std::chrono::seconds(1);
constexpr auto kSaveMaxInterval = std::chrono::seconds(10);

constexpr LONG kLogPlain = 0;
constexpr LONG kLogError = 2;

std::u16string NameOf(IKVBUser* account) {
    Bstr name;
    account->get_Name(name.ReleaseAndGetAddressOf());
    return std::u16string(name.View());
}

std::vector<std::u16string> StoredUIDs(IKVBUser* account) {
    ComPtr<IKVBBSTRArray> uids;
    account->get_UIDs(uids.ReleaseAndGetAddressOf());
    LONG size = 0;
    if (uids)
        uids->get_Size(&size);
    std::vector<std::u16string> stored;
    stored.reserve(static_cast<std::size_t>(std::max<LONG>(size, 0)));
    for (LONG i = 0; i < size; ++i) {
        Bstr uid;
        if (SUCCEEDED(uids->get_Item(i, uid.ReleaseAndGetAddressOf())))
            stored.emplace_back(uid.View());
    }
    return stored;
}

// Failure words of several lines (a connector's) as one line of the command's output.
std::string OneLine(std::string text) {
    std::size_t at = 0;
    while ((at = text.find_first_of("\r\n", at)) != std::string::npos) {
        const std::size_t end = text.find_first_not_of("\r\n", at);
        text.replace(at, (end == std::string::npos ? text.size() : end) - at,
                     end == std::string::npos ? "" : "; ");
    }
    return text;
}

LONG Now() {
    return static_cast<LONG>(std::time(nullptr));
}

// "matched NAME, NAME" or "no rule matched": the script names of the rules in matched.
std::string MatchedText(IKVBRuleArray* matched) {
    std::string text;
    for (const ComPtr<IKVBRule>& rule : ReadRuleList(matched).rules) {
        Bstr name;
        if (rule)
            rule->get_ScriptName(name.ReleaseAndGetAddressOf());
        text += (text.empty() ? "matched " : ", ") + WideToAnsi(name.View());
    }
    return text.empty() ? "no rule matched" : text;
}

} // namespace

std::string SaveCheckState(const std::string& path, const std::u16string& name,
                           const std::vector<std::u16string>& uids, LONG lastChecked, LONG added) {
    return EditAccountsFile(path, [&](IKVBUserArray* accounts) -> std::string {
        LONG size = 0;
        accounts->get_Size(&size);
        ComPtr<IKVBUser> stored;
        for (LONG i = 0; i < size; ++i) {
            ComPtr<IKVBUser> account;
            if (FAILED(accounts->get_Item(i, account.ReleaseAndGetAddressOf())) || !account ||
                NameOf(account.Get()) != name)
                continue;
            if (stored)
                return "two accounts are named " + WideToAnsi(name) + " in " + path +
                       "; the check is not kept";
            stored = account;
        }
        if (!stored)
            return "the account " + WideToAnsi(name) + " is gone from " + path + "; the check is not kept";
        ComPtr<IKVBBSTRArray> history;
        stored->get_UIDs(history.ReleaseAndGetAddressOf());
        if (!history)
            return "the account " + WideToAnsi(name) + " has no message history to keep";
        if (HRESULT hr = history->Clear(); FAILED(hr))
            return "cannot keep the message history: " + ErrorText(hr);
        for (const std::u16string& uid : uids)
            if (HRESULT hr = history->put_Item(Bstr(uid).Get(), nullptr); FAILED(hr))
                return "cannot keep the message history: " + ErrorText(hr);
        LONG count = 0;
        stored->get_ProcessedCount(&count);
        stored->put_ProcessedCount(count + added);
        stored->put_LastChecked(lastChecked);
        return {};
    });
}

namespace {

// One run of AccountCheck::Run: the account's state through the check, one method per step.
class AccountCheckRun {
public:
    AccountCheckRun(HostRuntime& runtime, BrokerRules& rules, const std::string& accountsPath,
                    const std::function<bool()>& stop, const AccountCheck::Log& log, IKVBUser* account)
        : runtime_(runtime), rules_(rules), accountsPath_(accountsPath), stop_(stop), log_(log),
          account_(account), name_(NameOf(account)), history_(StoredUIDs(account)),
          limits_(ReconnectLimitsOf(KVBPeekAccountNumber(account, "LimitFlags"),
                                    KVBPeekAccountNumber(account, "LimitMessages"),
                                    KVBPeekAccountNumber(account, "LimitTime"))),
          kept_(history_.Kept().size()), savedAt_(std::chrono::steady_clock::now()) {
        LONG flags = 0;
        account->get_Flags(&flags);
        remove_ = flags & kKVBAccountRemoveMessages;
    }

    CheckResult Run(CheckKind kind) {
        LONG loggerId = 0;
        runtime_.SystemObject()->get_LoggerPID(&loggerId);
        registrator_ = runtime_.SystemRegistrator();
        source_ = MakeCheckSource(kind, registrator_, account_, loggerId);
        if (HRESULT hr = Create(registrator_, CLSID_KVBRuleArray, matched_); FAILED(hr)) {
            result_.error = "cannot make a rule array: " + ErrorText(hr);
            return result_;
        }
        try {
            CheckFolders();
        } catch (const std::exception& e) {
            source_->Drop();
            result_.error = OneLine(e.what());
        }
        result_.removed = source_->RemovalsConfirmed();
        Save();
        if (!saveError_.empty())
            result_.error = result_.error.empty() ? saveError_ : result_.error + "; " + saveError_;
        return result_;
    }

private:
    void CheckFolders() {
        Connect();
        for (const std::u16string& folder : source_->Folders()) {
            for (bool listed = false; !listed;)
                listed = CheckFolder(folder);
            if (result_.stopped)
                break;
        }
        if (!result_.stopped)
            history_.ListingComplete();
        source_->SignOff();
    }

    void Connect() {
        source_->Connect();
        connectedAt_ = std::time(nullptr);
        sinceConnect_ = 0;
    }

    // Takes the folder's messages once; false when a reconnect limit cut it short, so it is listed
    // again.
    bool CheckFolder(const std::u16string& folder) {
        const std::vector<CheckEntry> entries = source_->Open(folder);
        for (const CheckEntry& entry : entries)
            history_.Listed(entry.uid);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const CheckEntry& entry = entries[i];
            // Processed before and still on the server: its removal was never confirmed.
            if (remove_ && !taken_.contains(entry.uid) && history_.Seen(entry.uid)) {
                taken_.insert(entry.uid);
                source_->Remove(entry);
                continue;
            }
            if (taken_.contains(entry.uid) || !source_->Wanted(entry) ||
                (source_->NewOnly() && history_.Seen(entry.uid)))
                continue;
            if (stop_()) {
                result_.stopped = true;
                return true;
            }
            if (LimitReached()) {
                source_->SignOff();
                Connect();
                return false;
            }
            taken_.insert(entry.uid);
            Take(entry, NextLoaded(entries, i + 1));
            ++sinceConnect_;
        }
        return true;
    }

    // Whether the loop above loads entry when it comes to it.
    bool Loads(const CheckEntry& entry) const {
        const bool seen = history_.Seen(entry.uid);
        return !taken_.contains(entry.uid) && !(seen && (remove_ || source_->NewOnly())) &&
               source_->Wanted(entry);
    }

    // The entry the loop loads after the one it takes now, when it loads one in this session: the
    // first from entries[from] on that it loads, unless the message limit signs off first. Each
    // search starts past the last one taken, so the searches of a folder take linear time.
    const CheckEntry* NextLoaded(const std::vector<CheckEntry>& entries, std::size_t from) const {
        if (limits_.messages && sinceConnect_ + 1 >= limits_.messages)
            return nullptr;
        for (std::size_t i = from; i < entries.size(); ++i)
            if (Loads(entries[i]))
                return &entries[i];
        return nullptr;
    }

    bool LimitReached() const {
        return (limits_.messages && sinceConnect_ >= limits_.messages) ||
               (limits_.seconds && std::time(nullptr) - connectedAt_ >= limits_.seconds);
    }

    // One message: the failure raised when the server fails us; a failed run is counted, not raised.
    // next, when known, is asked for while this one is processed.
    void Take(const CheckEntry& entry, const CheckEntry* next) {
        ComPtr<IKVBMessage> message;
        if (HRESULT hr = Create(registrator_, CLSID_KVBMessage, message); FAILED(hr))
            throw ComError(hr, std::string_view("cannot make a message: " + ErrorText(hr)));
        source_->Load(entry, message.Get());
        ++result_.fetched;
        if (next)
            source_->Prefetch(*next);
        message->put_Account(Bstr(name_).Get());
        // A server that reported no size leaves the text's.
        message->put_Size(KilobytesOf(entry.size));
        SetSizeFromText(message.Get());
        matched_->Clear();
        // The filters and the processing in one trip to the script thread: the filters' own trip there
        // then runs at once.
        bool ran = false;
        std::exception_ptr failure;
        runtime_.Thread().RunTask([&] {
            try {
                BrokerRules::Filtered filtered = rules_.Filter(message.Get(), account_, matched_.Get());
                message = nullptr;
                filtered.message = nullptr;
                log_(kLogPlain, WideToAnsi(name_) + ": message " + WideToAnsi(entry.uid) + ": " +
                                    MatchedText(matched_.Get()));
                ran = !filtered.item || Execute(filtered.item.Get());
            } catch (...) {
                // Raised here on the check's thread, as before the trip.
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
        if (!ran) {
            ++result_.failedRuns;
            log_(kLogError, WideToAnsi(name_) + ": the rules did not run over message " +
                                WideToAnsi(entry.uid) + "; it stays on the server for the next check");
            return;
        }
        ++result_.processed;
        history_.Record(entry.uid);
        ++unsaved_;
        if (remove_)
            source_->Remove(entry);
        if (SaveDue())
            Save();
    }

    // The item runs here, on the script thread, rather than through BrokerRules::Process, which keeps
    // only the rule's result: a failed run must keep the message.
    static bool Execute(IKVBScriptExecuterItem* item) {
        Variant ruleResult;
        return SUCCEEDED(item->Execute(ruleResult.Get()));
    }

    bool SaveDue() const {
        const auto since = std::chrono::steady_clock::now() - savedAt_;
        return since >= kSaveMaxInterval ||
               (since >= kSaveMinInterval && static_cast<std::size_t>(unsaved_) * kSaveHistoryShare >= kept_);
    }

    void Save() {
        const std::vector<std::u16string> uids = history_.Kept();
        kept_ = uids.size();
        savedAt_ = std::chrono::steady_clock::now();
        if (std::string error = SaveCheckState(accountsPath_, name_, uids, Now(), unsaved_); !error.empty())
            saveError_ = error;
        else
            unsaved_ = 0;
    }

    HostRuntime& runtime_;
    BrokerRules& rules_;
    const std::string& accountsPath_;
    const std::function<bool()>& stop_;
    const AccountCheck::Log& log_;
    IKVBUser* account_;
    const std::u16string name_;
    CheckHistory history_;
    const ReconnectLimits limits_;
    bool remove_ = false;
    IKVBRegistrator* registrator_ = nullptr;
    std::unique_ptr<CheckSource> source_;
    ComPtr<IKVBRuleArray> matched_;
    CheckResult result_;
    std::unordered_set<std::u16string> taken_;
    std::time_t connectedAt_ = 0;
    int sinceConnect_ = 0;
    LONG unsaved_ = 0;
    std::size_t kept_;
    std::chrono::steady_clock::time_point savedAt_;
    std::string saveError_;
};

} // namespace

CheckResult AccountCheck::Run(IKVBUser* account, CheckKind kind) {
    return AccountCheckRun(runtime_, rules_, accountsPath_, stop_, log_, account).Run(kind);
}

} // namespace vlm::host
