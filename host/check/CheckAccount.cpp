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

CheckResult AccountCheck::Run(IKVBUser* account, CheckKind kind) {
    CheckResult result;
    const std::u16string name = NameOf(account);
    CheckHistory history(StoredUIDs(account));
    const ReconnectLimits limits = ReconnectLimitsOf(KVBPeekAccountNumber(account, "LimitFlags"),
                                                     KVBPeekAccountNumber(account, "LimitMessages"),
                                                     KVBPeekAccountNumber(account, "LimitTime"));
    LONG flags = 0;
    account->get_Flags(&flags);
    const bool remove = flags & kKVBAccountRemoveMessages;
    LONG loggerId = 0;
    runtime_.SystemObject()->get_LoggerPID(&loggerId);
    IKVBRegistrator* registrator = runtime_.SystemRegistrator();
    std::unique_ptr<CheckSource> source = MakeCheckSource(kind, registrator, account, loggerId);

    ComPtr<IKVBRuleArray> matched;
    if (HRESULT hr = Create(registrator, CLSID_KVBRuleArray, matched); FAILED(hr)) {
        result.error = "cannot make a rule array: " + ErrorText(hr);
        return result;
    }

    LONG unsaved = 0;
    std::size_t kept = history.Kept().size();
    auto savedAt = std::chrono::steady_clock::now();
    std::string saveError;
    const auto save = [&] {
        const std::vector<std::u16string> uids = history.Kept();
        kept = uids.size();
        savedAt = std::chrono::steady_clock::now();
        if (std::string error = SaveCheckState(accountsPath_, name, uids, Now(), unsaved); !error.empty())
            saveError = error;
        else
            unsaved = 0;
    };
    const auto saveDue = [&] {
        const auto since = std::chrono::steady_clock::now() - savedAt;
        return since >= kSaveMaxInterval ||
               (since >= kSaveMinInterval && static_cast<std::size_t>(unsaved) * kSaveHistoryShare >= kept);
    };

    // One message: the failure raised when the server fails us; a failed run is counted, not raised.
    const auto take = [&](const CheckEntry& entry) {
        ComPtr<IKVBMessage> message;
        if (HRESULT hr = Create(registrator, CLSID_KVBMessage, message); FAILED(hr))
            throw ComError(hr, std::string_view("cannot make a message: " + ErrorText(hr)));
        source->Load(entry, message.Get());
        ++result.fetched;
        message->put_Account(Bstr(name).Get());
        // A server that reported no size leaves the text's.
        message->put_Size(KilobytesOf(entry.size));
        SetSizeFromText(message.Get());
        matched->Clear();
        BrokerRules::Filtered filtered = rules_.Filter(message.Get(), account, matched.Get());
        message = nullptr;
        filtered.message = nullptr;
        log_(kLogPlain,
             WideToAnsi(name) + ": message " + WideToAnsi(entry.uid) + ": " + MatchedText(matched.Get()));
        if (filtered.item) {
            // The item runs here rather than through BrokerRules::Process, which keeps only the rule's
            // result: a failed run must keep the message.
            HRESULT executed = E_UNEXPECTED;
            Variant ruleResult;
            if (!runtime_.Thread().RunTask([&] { executed = filtered.item->Execute(ruleResult.Get()); }) ||
                FAILED(executed)) {
                ++result.failedRuns;
                log_(kLogError, WideToAnsi(name) + ": the rules did not run over message " +
                                    WideToAnsi(entry.uid) + "; it stays on the server for the next check");
                return;
            }
        }
        ++result.processed;
        history.Record(entry.uid);
        ++unsaved;
        if (remove)
            source->Remove(entry);
        if (saveDue())
            save();
    };

    std::unordered_set<std::u16string> taken;
    try {
        source->Connect();
        std::time_t connectedAt = std::time(nullptr);
        int sinceConnect = 0;
        const auto limitReached = [&] {
            return (limits.messages && sinceConnect >= limits.messages) ||
                   (limits.seconds && std::time(nullptr) - connectedAt >= limits.seconds);
        };
        for (const std::u16string& folder : source->Folders()) {
            bool relist = true;
            while (relist && !result.stopped) {
                relist = false;
                const std::vector<CheckEntry> entries = source->Open(folder);
                for (const CheckEntry& entry : entries)
                    history.Listed(entry.uid);
                for (const CheckEntry& entry : entries) {
                    // Processed before and still on the server: its removal was never confirmed.
                    if (remove && !taken.contains(entry.uid) && history.Seen(entry.uid)) {
                        taken.insert(entry.uid);
                        source->Remove(entry);
                        continue;
                    }
                    if (taken.contains(entry.uid) || !source->Wanted(entry) ||
                        (source->NewOnly() && history.Seen(entry.uid)))
                        continue;
                    if (stop_()) {
                        result.stopped = true;
                        break;
                    }
                    if (limitReached()) {
                        source->SignOff();
                        source->Connect();
                        connectedAt = std::time(nullptr);
                        sinceConnect = 0;
                        relist = true;
                        break;
                    }
                    taken.insert(entry.uid);
                    take(entry);
                    ++sinceConnect;
                }
            }
            if (result.stopped)
                break;
        }
        if (!result.stopped)
            history.ListingComplete();
        source->SignOff();
    } catch (const std::exception& e) {
        source->Drop();
        result.error = OneLine(e.what());
    }
    result.removed = source->RemovalsConfirmed();
    save();
    if (!saveError.empty())
        result.error = result.error.empty() ? saveError : result.error + "; " + saveError;
    return result;
}

} // namespace vlm::host
