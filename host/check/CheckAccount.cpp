#include "host/check/CheckAccount.h"

#include "accounts/AccountFlags.h"
#include "accounts/AccountPageValues.h"
#include "framework/interfaces/AccountSetting.h"
#include "framework/registration/RegistratorCreate.h"
#include "host/accounts/AccountSettings.h"
#include "host/accounts/AccountsFile.h"
#include "host/check/BackgroundJob.h"
#include "host/check/CheckHistory.h"
#include "host/check/CheckJournal.h"
#include "host/check/CheckSchedule.h"
#include "host/check/PendingRemovals.h"
#include "host/rules/MessageSize.h"
#include "host/rules/RuleSetReader.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/ErrorText.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FailureTally.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <exception>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace vlm::host {

namespace {

// The accounts file is written whole and synced, so saving after every message would cost the
// history's size and a few milliseconds of syncing per message; each message goes to the journal
// instead (CheckJournal.h), one small write. A save comes once the messages not saved yet reach this
// share of the history (the saves' cost stays linear in the messages) but not sooner than
// kSaveMinInterval after the last one (the syncs stay a small share of the time), and at least every
// kSaveMaxInterval.
constexpr std::size_t kSaveHistoryShare = 16;
constexpr auto kSaveMinInterval = std::chrono::seconds(1);
constexpr auto kSaveMaxInterval = std::chrono::seconds(10);

// A dropped journal's removals are named up to this many in its log line; the rest are counted.
constexpr std::size_t kLoggedRemovals = 20;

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
                           const std::vector<std::string>& mailbox, const std::vector<std::u16string>& uids,
                           const std::string& pending, std::optional<LONG> lastChecked, LONG added,
                           bool* mailboxChanged) {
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
        const std::string kind = KindName(stored.Get());
        const std::vector<std::string> now = kind == "pop3"   ? MailboxOf(CheckKind::POP3, stored.Get())
                                             : kind == "imap" ? MailboxOf(CheckKind::IMAP, stored.Get())
                                                              : std::vector<std::string>{kind};
        if (now != mailbox) {
            if (mailboxChanged)
                *mailboxChanged = true;
            return "the account now reads another mailbox (" + MailboxChange(mailbox, now) +
                   "); what this check did is not kept";
        }
        ComPtr<IKVBBSTRArray> history;
        stored->get_UIDs(history.ReleaseAndGetAddressOf());
        if (!history)
            return "the account " + WideToAnsi(name) + " has no message history to keep";
        if (HRESULT hr = history->Clear(); FAILED(hr))
            return "cannot keep the message history: " + ErrorText(hr);
        for (const std::u16string& uid : uids)
            if (HRESULT hr = history->put_Item(Bstr(uid).Get(), nullptr); FAILED(hr))
                return "cannot keep the message history: " + ErrorText(hr);
        ComPtr<IKVBPropertyArray> props;
        stored->get_CustomProperties(props.ReleaseAndGetAddressOf());
        const Bstr property(AnsiToWide(kPendingRemovalsProperty));
        if (pending.empty()) {
            if (props)
                props->RemoveItemByName(property.Get());
        } else if (!props || FAILED(props->put_ItemByName(property.Get(), *Variant(AnsiToWide(pending))))) {
            return "cannot keep the account's pending removals";
        }
        LONG count = 0;
        stored->get_ProcessedCount(&count);
        stored->put_ProcessedCount(count + added);
        if (lastChecked)
            stored->put_LastChecked(*lastChecked);
        return {};
    });
}

namespace {

// One run of AccountCheck::Run: the account's state through the check, one method per step.
class AccountCheckRun {
public:
    AccountCheckRun(HostRuntime& runtime, BrokerRules& rules, const std::string& accountsPath,
                    const std::function<bool()>& stop, const AccountCheck::Log& log,
                    const CheckLimits& limits, IKVBUser* account, std::vector<std::string> mailbox,
                    CheckJournal& journal, CheckJournal::Replay replay)
        : runtime_(runtime), rules_(rules), accountsPath_(accountsPath), stop_(stop), log_(log),
          checkLimits_(limits), account_(account), name_(NameOf(account)), mailbox_(std::move(mailbox)),
          journal_(journal), replay_(std::move(replay)), history_(StoredUIDs(account)),
          pending_(KVBPeekAccountText(account, kPendingRemovalsProperty) + "\r\n" + replay_.pending),
          limits_(ReconnectLimitsOf(KVBPeekAccountNumber(account, "LimitFlags"),
                                    KVBPeekAccountNumber(account, "LimitMessages"),
                                    KVBPeekAccountNumber(account, "LimitTime"))),
          kept_(history_.Kept().size()), savedAt_(std::chrono::steady_clock::now()) {
        // What a check killed before its last save did.
        for (const std::u16string& uid : replay_.processed) {
            history_.Record(uid);
            ++unsaved_;
        }
        for (const std::u16string& uid : replay_.confirmed)
            pending_.Erase(uid);
        replay_ = {};
        LONG flags = 0;
        account->get_Flags(&flags);
        remove_ = flags & kKVBAccountRemoveMessages;
        // With removal off the account keeps its mail: nothing asked before is removed.
        if (!remove_)
            pending_.Clear();
    }

    CheckResult Run(CheckKind kind) {
        kind_ = kind;
        result_.folder = FolderShown(kind, account_, -1);
        LONG loggerId = 0;
        runtime_.SystemObject()->get_LoggerPID(&loggerId);
        registrator_ = runtime_.SystemRegistrator();
        source_ = MakeCheckSource(kind, registrator_, account_, loggerId, checkLimits_, log_);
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
        TakeConfirmed();
        Save();
        if (!saveError_.empty())
            result_.error = result_.error.empty() ? saveError_ : result_.error + "; " + saveError_;
        return result_;
    }

private:
    void CheckFolders() {
        Connect();
        const std::vector<std::u16string> folders = source_->Folders();
        result_.folder = FolderShown(kind_, account_, static_cast<int>(folders.size()) - 1);
        for (const std::u16string& folder : folders) {
            for (bool listed = false; !listed;)
                listed = CheckFolder(folder);
            if (result_.stopped)
                break;
        }
        if (!result_.stopped) {
            history_.ListingComplete();
            pending_.ListingComplete();
        }
        SignOff();
    }

    void Connect() {
        source_->Connect();
        loggedIn_ = true;
        connectedAt_ = std::time(nullptr);
        sinceConnect_ = 0;
        askedNow_.clear();
    }

    void SignOff() {
        ahead_.reset();
        AskRemovals();
        source_->SignOff();
        TakeConfirmed();
    }

    // The removals the server confirmed leave the pending list.
    void TakeConfirmed() {
        const std::vector<std::u16string>& confirmed = source_->ConfirmedRemovals();
        std::vector<std::pair<char, std::string>> lines;
        for (; confirmedTaken_ < confirmed.size(); ++confirmedTaken_) {
            pending_.Erase(confirmed[confirmedTaken_]);
            lines.emplace_back('C', WideToAnsi(confirmed[confirmedTaken_]));
        }
        Journal(lines);
        result_.removed = static_cast<int>(confirmed.size());
    }

    // A load failed and closed the connection: log in again, so the folder is listed again.
    void Reconnect() {
        ahead_.reset();
        removals_.clear();
        source_->Drop();
        Connect();
    }

    // Takes the folder's messages once; false when a reconnect cut it short, so it is listed again.
    bool CheckFolder(const std::u16string& folder) {
        std::vector<CheckEntry> entries = source_->Open(folder);
        DropRepeatedUIDs(entries);
        if (!entries.empty())
            history_.AdoptValidity(entries.front().uid);
        for (const CheckEntry& entry : entries) {
            history_.Listed(entry.uid);
            pending_.Listed(entry.uid);
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const CheckEntry& entry = entries[i];
            if (askedNow_.contains(entry.uid) || skipped_.contains(entry.uid))
                continue;
            if (const PendingRemoval* pending = pending_.Find(entry.uid)) {
                bool same = false;
                if (!Confirm(entry, *pending, same)) {
                    Reconnect();
                    return false;
                }
                if (same) {
                    log_(kLogPlain, WideToAnsi(name_) + ": message " + WideToAnsi(entry.uid) +
                                        " is removed without processing: an earlier check processed it "
                                        "and its removal was never confirmed");
                    RemoveEntry(entry);
                    continue;
                }
                // Another message under the UID: it is new.
                pending_.Erase(entry.uid);
                history_.Forget(entry.uid);
            }
            if (!Loads(entry))
                continue;
            // Once a message could not be journaled, or the account's state not saved, no more are taken:
            // a check killed later would run their rules again, or none records them.
            if (stop_() || journalFailed_ || !saveError_.empty()) {
                result_.stopped = true;
                ahead_.reset();
                return true;
            }
            if (LimitReached()) {
                SignOff();
                Connect();
                return false;
            }
            if (entry.size > checkLimits_.messageBytes) {
                Skip(entry, "is listed at " + std::to_string(entry.size) + " bytes, over the " +
                                std::to_string(checkLimits_.messageBytes) + " a check loads");
                continue;
            }
            taken_.insert(entry.uid);
            const CheckEntry* next = NextLoaded(entries, i + 1, 1);
            const CheckEntry* after = next ? NextLoaded(entries, (next - entries.data()) + 1, 2) : nullptr;
            if (!Take(entry, next, after)) {
                Reconnect();
                return false;
            }
            ++sinceConnect_;
        }
        // The next folder's selection would take them.
        ahead_.reset();
        AskRemovals();
        return true;
    }

    // Two messages listed under one UID cannot be told apart by a later check: the first is taken, each
    // later one skipped with a line (once a check, however often the folder is listed again). The UIDs
    // are compared through their hashes sorted, 16 bytes a message beside the listing.
    void DropRepeatedUIDs(std::vector<CheckEntry>& entries) {
        std::vector<bool> repeated(entries.size(), false);
        {
            std::vector<std::pair<std::size_t, std::size_t>> keys; // hash, index
            keys.reserve(entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i)
                keys.emplace_back(std::hash<std::u16string>{}(entries[i].uid), i);
            std::sort(keys.begin(), keys.end());
            const auto byUid = [&entries](const auto& a, const auto& b) {
                return std::tie(entries[a.second].uid, a.second) < std::tie(entries[b.second].uid, b.second);
            };
            for (auto run = keys.begin(); run != keys.end();) {
                const auto end =
                    std::find_if(run, keys.end(), [&](const auto& k) { return k.first != run->first; });
                if (end - run > 1) {
                    std::sort(run, end, byUid);
                    for (auto k = run + 1; k != end; ++k)
                        repeated[k->second] = entries[k->second].uid == entries[(k - 1)->second].uid;
                }
                run = end;
            }
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!repeated[i]) {
                if (kept != i)
                    entries[kept] = std::move(entries[i]);
                ++kept;
            } else if (repeatedLogged_.insert({entries[i].uid, entries[i].index}).second) {
                ++result_.skipped;
                log_(kLogError, WideToAnsi(name_) + ": " + (kind_ == CheckKind::POP3 ? "UIDL " : "UID ") +
                                    WideToAnsi(entries[i].uid) + " listed twice: message " +
                                    std::to_string(entries[i].index + 1) +
                                    " is skipped; it stays on the server for the next check");
            }
        }
        entries.resize(kept);
    }

    // Whether the message listed under the pending removal's UID is the one whose removal was asked
    // (SameMessage). False when the header could not be read, which closed the connection: the message
    // is skipped unless the source reads it another way in the next session.
    bool Confirm(const CheckEntry& entry, const PendingRemoval& pending, bool& same) {
        same = false;
        if (entry.size != pending.size)
            return true;
        try {
            const std::optional<MessageIdentity> identity = source_->Identity(entry);
            if (!identity)
                return false;
            same = SameMessage(pending, entry.size, *identity);
            return true;
        } catch (const ComError& e) {
            Skip(entry,
                 "could not be told apart from the one whose removal is pending (" + OneLine(e.what()) + ")");
            return false;
        }
    }

    // The message stays on the server and out of the history; the next check tries it again.
    void Skip(const CheckEntry& entry, const std::string& why) {
        skipped_.insert(entry.uid);
        ++result_.skipped;
        log_(kLogError, WideToAnsi(name_) + ": message " + WideToAnsi(entry.uid) + " " + why +
                            "; it stays on the server for the next check");
    }

    // The removal is asked for with the next use of the connection: the next message's load.
    void RemoveEntry(const CheckEntry& entry) {
        removals_.push_back(entry);
        askedNow_.insert(entry.uid);
    }

    void AskRemovals() {
        for (const CheckEntry& entry : std::exchange(removals_, {}))
            source_->Remove(entry);
    }

    // Whether the loop above loads entry when it comes to it, pending removals aside.
    bool Loads(const CheckEntry& entry) const {
        const bool seen = history_.Seen(entry.uid);
        return !taken_.contains(entry.uid) && !skipped_.contains(entry.uid) &&
               !(seen && (remove_ || source_->NewOnly())) && source_->Wanted(entry);
    }

    // The entry the loop loads ahead-th after the one it takes now, when it loads one in this session:
    // the first from entries[from] on that it loads, unless the message limit signs off first. Each
    // search starts past the last one taken or the one found before it, so the searches of a folder
    // take linear time.
    const CheckEntry* NextLoaded(const std::vector<CheckEntry>& entries, std::size_t from, int ahead) const {
        if (limits_.messages && sinceConnect_ + ahead >= limits_.messages)
            return nullptr;
        for (std::size_t i = from; i < entries.size(); ++i)
            if (!pending_.Find(entries[i].uid) && Loads(entries[i]) &&
                entries[i].size <= checkLimits_.messageBytes)
                return &entries[i];
        return nullptr;
    }

    bool LimitReached() const {
        return (limits_.messages && sinceConnect_ >= limits_.messages) ||
               (limits_.seconds && std::time(nullptr) - connectedAt_ >= limits_.seconds);
    }

    // A message loaded for Take, with the removals asked for after it and the request for the one after.
    struct Loaded {
        CheckEntry entry;
        ComPtr<IKVBMessage> message;
        MessageIdentity identity;
        std::string failure;      // the load's words when it failed, which closed the connection
        std::exception_ptr error; // any other failure, a removal's among them
    };

    // Runs on the load thread while the rules run over the message before, or at once.
    Loaded Load(const CheckEntry& entry, ComPtr<IKVBMessage> message, const std::vector<CheckEntry>& removals,
                const std::optional<CheckEntry>& after) {
        Loaded loaded{entry, std::move(message), {}, {}, {}};
        try {
            try {
                source_->Load(entry, loaded.message.Get());
            } catch (const ComError& e) {
                loaded.failure = OneLine(e.what());
                loaded.message = nullptr;
                return loaded;
            }
            // Where the server takes pipelined commands, the request for the next message follows the
            // removals before their answers are read.
            for (const CheckEntry& removal : removals)
                source_->Remove(removal);
            if (after)
                source_->Prefetch(*after);
            IKVBMessage* text = loaded.message.Get();
            text->put_Account(Bstr(name_).Get());
            // A server that reported no size leaves the text's.
            text->put_Size(KilobytesOf(entry.size));
            SetSizeFromText(text);
            loaded.identity = IdentityOf(text);
        } catch (...) {
            loaded.error = std::current_exception();
        }
        return loaded;
    }

    ComPtr<IKVBMessage> NewMessage() {
        ComPtr<IKVBMessage> message;
        if (HRESULT hr = Create(registrator_, CLSID_KVBMessage, message); FAILED(hr))
            throw ComError(hr, std::string_view("cannot make a message: " + ErrorText(hr)));
        return message;
    }

    // One message: false when it, or next loaded meanwhile, could not be loaded (the connection is closed
    // then); a failed run is counted, not raised. next, when known, is loaded on the load thread while the
    // rules run over this one, and after asked for then; the removals asked before go with that load.
    bool Take(const CheckEntry& entry, const CheckEntry* next, const CheckEntry* after) {
        Loaded current;
        if (ahead_ && ahead_->entry.uid == entry.uid) {
            current = *std::exchange(ahead_, std::nullopt);
        } else {
            AskRemovals();
            current = Load(entry, NewMessage(), {}, std::nullopt);
        }
        if (current.error)
            std::rethrow_exception(current.error);
        if (!current.failure.empty()) {
            Skip(entry, "could not be loaded (" + current.failure + ")");
            return false;
        }
        ++result_.fetched;
        const bool loadNext = next && !(ahead_ && ahead_->entry.uid == next->uid);
        if (loadNext) {
            ahead_.reset();
            loader_.Start([this, ahead = *next, message = NewMessage(),
                           removals = std::exchange(removals_, {}),
                           after = after ? std::optional<CheckEntry>(*after) : std::nullopt] {
                loading_ = Load(ahead, message, removals, after);
            });
        }
        // Its record is written while the next message loads; the connection waits for that load on
        // every way out.
        std::exception_ptr failure;
        {
            const LoadWait waiting{loader_};
            failure = RunRules(entry, std::move(current.message), current.identity);
        }
        if (loadNext)
            ahead_ = std::move(loading_);
        if (failure)
            std::rethrow_exception(failure);
        if (ahead_ && ahead_->error)
            std::rethrow_exception(ahead_->error);
        if (ahead_ && !ahead_->failure.empty()) {
            Skip(ahead_->entry, "could not be loaded (" + ahead_->failure + ")");
            return false;
        }
        return true;
    }

    struct LoadWait {
        BackgroundJob& loader;
        ~LoadWait() { loader.Wait(); }
    };

    // The rules over the message, then its record; what the rules raised, which leaves it unrecorded.
    std::exception_ptr RunRules(const CheckEntry& entry, ComPtr<IKVBMessage> message,
                                const MessageIdentity& identity) {
        matched_->Clear();
        // The filters and the processing in one trip to the script thread: the filters' own trip there
        // then runs at once.
        bool ran = false;
        std::uint64_t failedComponents = 0;
        std::exception_ptr failure;
        runtime_.Thread().RunTask([&] {
            try {
                const std::uint64_t before = ComponentFailureCount();
                BrokerRules::Filtered filtered = rules_.Filter(message.Get(), account_, matched_.Get());
                message = nullptr;
                filtered.message = nullptr;
                log_(kLogPlain, WideToAnsi(name_) + ": message " + WideToAnsi(entry.uid) + ": " +
                                    MatchedText(matched_.Get()));
                ran = !filtered.item || Execute(filtered.item.Get());
                failedComponents = ComponentFailureCount() - before;
            } catch (...) {
                // Raised on the check's thread, as before the trip.
                failure = std::current_exception();
            }
        });
        if (!failure)
            Processed(entry, identity, ran, failedComponents);
        return failure;
    }

    // What the rules' run over the message leaves: the history, the journal and the removal.
    void Processed(const CheckEntry& entry, const MessageIdentity& identity, bool ran,
                   std::uint64_t failedComponents) {
        if (!ran) {
            ++result_.failedRuns;
            log_(kLogError, WideToAnsi(name_) + ": the rules did not run over message " +
                                WideToAnsi(entry.uid) + "; it stays on the server for the next check");
            return;
        }
        ++result_.processed;
        history_.Record(entry.uid);
        ++unsaved_;
        std::vector<std::pair<char, std::string>> journaled{{'R', WideToAnsi(entry.uid)}};
        if (failedComponents) {
            ++result_.withFailedComponents;
            log_(kLogError, WideToAnsi(name_) + ": message " + WideToAnsi(entry.uid) + ": " +
                                std::to_string(failedComponents) +
                                (failedComponents == 1 ? " component" : " components") +
                                " failed (see the log)" + (remove_ ? "; it stays on the server" : ""));
            if (remove_)
                ++result_.keptForFailures;
        } else if (remove_) {
            PendingRemoval removal{entry.uid, entry.size, identity};
            journaled.emplace_back('P', PendingRemovalLine(removal));
            pending_.Add(std::move(removal));
        }
        // Journaled before the removal is asked for: a removal the server carries out is never forgotten.
        Journal(journaled);
        if (remove_ && !failedComponents)
            RemoveEntry(entry);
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
        return since >= kSaveMaxInterval || journal_.Size() >= kMaxJournalBytes / 2 ||
               (since >= kSaveMinInterval && static_cast<std::size_t>(unsaved_) * kSaveHistoryShare >= kept_);
    }

    void Save() {
        const std::vector<std::u16string> uids = history_.Kept();
        kept_ = uids.size();
        savedAt_ = std::chrono::steady_clock::now();
        // A check that never got past the login (a wrong password, a server down) checked nothing.
        const std::optional<LONG> checked = loggedIn_ ? std::optional<LONG>(Now()) : std::nullopt;
        bool mailboxChanged = false;
        if (std::string error = SaveCheckState(accountsPath_, name_, mailbox_, uids, pending_.Text(), checked,
                                               unsaved_, &mailboxChanged);
            !error.empty()) {
            saveError_ = error;
            // What the journal holds is that mailbox's too: the error says it is not kept, once.
            if (mailboxChanged)
                journal_.Clear();
            return;
        }
        unsaved_ = 0;
        if (std::string error = journal_.Clear(); !error.empty())
            saveError_ = error;
    }

    void Journal(const std::vector<std::pair<char, std::string>>& lines) {
        std::string error = journal_.Append(lines);
        if (error.empty())
            return;
        journalFailed_ = true;
        if (saveError_.empty())
            saveError_ = error;
    }

    HostRuntime& runtime_;
    BrokerRules& rules_;
    const std::string& accountsPath_;
    const std::function<bool()>& stop_;
    const AccountCheck::Log& log_;
    const CheckLimits& checkLimits_;
    IKVBUser* account_;
    const std::u16string name_;
    const std::vector<std::string> mailbox_; // MailboxOf's, as the check found the account
    CheckJournal& journal_;
    CheckJournal::Replay replay_; // read before the history, applied to it, then dropped
    CheckHistory history_;
    PendingRemovals pending_;
    const ReconnectLimits limits_;
    bool remove_ = false;
    bool loggedIn_ = false;
    IKVBRegistrator* registrator_ = nullptr;
    std::unique_ptr<CheckSource> source_;
    ComPtr<IKVBRuleArray> matched_;
    CheckResult result_;
    std::unordered_set<std::u16string> taken_;
    std::unordered_set<std::u16string> skipped_;  // not loaded in this check
    std::unordered_set<std::u16string> askedNow_; // removals asked for in this session
    std::vector<CheckEntry> removals_;            // of them, those not sent yet
    BackgroundJob loader_;
    Loaded loading_;              // written by the load thread's job, read once it ended
    std::optional<Loaded> ahead_; // the message loaded while the rules ran over the one before
    std::size_t confirmedTaken_ = 0;
    std::time_t connectedAt_ = 0;
    int sinceConnect_ = 0;
    LONG unsaved_ = 0;
    std::size_t kept_;
    std::chrono::steady_clock::time_point savedAt_;
    std::string saveError_;
    bool journalFailed_ = false;
    CheckKind kind_ = CheckKind::POP3;
    std::set<std::pair<std::u16string, LONG>> repeatedLogged_;
};

// What a journal written for another mailbox held and the journal's line leaves unsaid: why it is not
// read, and what is dropped with it; "" when it named no account.
std::string DroppedText(const CheckJournal::Dropped& dropped, const std::vector<std::string>& named) {
    if (dropped.account.empty())
        return {};
    const auto fields = [](const std::vector<std::string>& line) {
        return std::vector<std::string>(line.begin() + std::min<std::size_t>(line.size(), 1), line.end());
    };
    const std::string change = MailboxChange(fields(dropped.account), fields(named));
    std::string text = (change.empty() ? ": " : " (" + change + "): ") + std::to_string(dropped.processed) +
                       (dropped.processed == 1 ? " message it processed is" : " messages it processed are") +
                       " not recorded";
    if (dropped.removals.empty())
        return text + ", and no removal was pending";
    text += ", and the removal of " + std::to_string(dropped.removals.size()) +
            (dropped.removals.size() == 1 ? " message" : " messages") + " it asked is dropped: ";
    for (std::size_t i = 0; i < dropped.removals.size() && i < kLoggedRemovals; ++i)
        text += (i ? ", " : "") + dropped.removals[i];
    if (dropped.removals.size() > kLoggedRemovals)
        text += " and " + std::to_string(dropped.removals.size() - kLoggedRemovals) + " more";
    // The IMAP client flags them as it signs off, and a check killed then leaves them flagged.
    const bool imap = dropped.account.size() > 1 && dropped.account[1] == "imap";
    return text + (imap ? "; they stay on that server, where they may be flagged \\Deleted"
                        : "; they stay on that server");
}

// The account named name as the accounts file at path holds it now.
std::string CurrentAccount(const std::string& path, const std::u16string& name, ComPtr<IKVBUser>& current) {
    ComPtr<IKVBUserArray> accounts;
    if (std::string error = LoadAccountsFile(path, accounts); !error.empty())
        return error;
    LONG size = 0;
    accounts->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBUser> account;
        if (SUCCEEDED(accounts->get_Item(i, account.ReleaseAndGetAddressOf())) && account &&
            NameOf(account.Get()) == name) {
            current = account;
            return {};
        }
    }
    return "the account " + WideToAnsi(name) + " is gone from " + path;
}

} // namespace

CheckResult AccountCheck::Run(IKVBUser* account, CheckKind kind) {
    const std::u16string name = NameOf(account);
    const std::string shown = WideToAnsi(name);
    CheckResult result;
    result.folder = FolderShown(kind, account, -1);
    CheckJournal journal(accountsPath_, name);
    std::string note;
    const CheckJournal::Opened opened = journal.Open(result.error, note);
    if (!note.empty())
        log_(kLogError, shown + ": " + note);
    if (opened != CheckJournal::Opened::Locked) {
        result.busy = opened == CheckJournal::Opened::Busy;
        return result;
    }
    // A check that ended since the file was read saved what it did: the state is taken under the lock.
    ComPtr<IKVBUser> current;
    if (result.error = CurrentAccount(accountsPath_, name, current); !result.error.empty())
        return result;
    const std::vector<std::string> mailbox = MailboxOf(kind, current.Get());
    std::vector<std::string> named = mailbox;
    named.insert(named.begin(), shown);
    CheckJournal::Replay replay = journal.Read(JournalAccount(named));
    if (!replay.ignored.empty()) {
        log_(kLogError, shown + ": " + replay.ignored + DroppedText(replay.dropped, named));
        if (result.error = journal.Clear(); !result.error.empty())
            return result;
    }
    return AccountCheckRun(runtime_, rules_, accountsPath_, stop_, log_, limits_, current.Get(), mailbox,
                           journal, std::move(replay))
        .Run(kind);
}

} // namespace vlm::host
