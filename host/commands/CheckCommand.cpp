/*
 * Fetches mail for the selected POP3 and IMAP accounts and runs the rules over it, either once or
 * repeatedly by each account's schedule. RunCheckCommand sets up the signals, runtime, rules and
 * Checker, then hands over to CheckOnce or Loop. Both read the accounts through Select and pass
 * the chosen ones to Checker, which runs the check and writes the outcome to the output and the
 * log. StopSignals is shared by the loop and the running check, so one signal ends both; it must
 * exist before the runtime starts threads.
 */
#include "host/commands/CheckCommand.h"

#include "accounts/AccountPageValues.h"
#include "host/accounts/AccountsFile.h"
#include "host/automation/ApplicationPublisher.h"
#include "host/broker/BrokerAccount.h"
#include "host/broker/BrokerRules.h"
#include "host/check/CheckAccount.h"
#include "host/check/CheckSchedule.h"
#include "host/commands/CommandRuleSet.h"
#include "host/rules/RuleSetFile.h"
#include "host/script/HostRuntime.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorText.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>

namespace vlm::host {

namespace {

// These are passed as the type of a log line: plain for results and notes, error for failures.
constexpr LONG kCheckLogPlain = 0;
constexpr LONG kCheckLogError = 2;
// How long a loop waits before it reads an accounts file that would not load again.
constexpr int kUnreadableRetrySeconds = 60;

// An empty names list does not mean no accounts: it selects the POP3 and IMAP accounts that are
// not in broker mode.
struct CheckArguments {
    bool loop = false;
    std::string accounts;
    std::string rules;
    std::vector<std::string> names;
};

// The first argument that is no option is the rules path and the later ones are account names, so
// "--loop my.rules Home Work" gives two names. A trailing "--accounts" without a value falls to
// the dash test and is refused. After "--", names may start with a dash.
bool ParseArguments(std::span<const std::string> args, CheckArguments& parsed) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--")
            optionsEnded = true;
        else if (!optionsEnded && arg == "--loop")
            parsed.loop = true;
        else if (!optionsEnded && arg == "--accounts" && i + 1 < args.size())
            parsed.accounts = args[++i];
        else if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
            return false;
        else if (parsed.rules.empty())
            parsed.rules = arg;
        else
            parsed.names.push_back(arg);
    }
    return !parsed.rules.empty();
}

// Drops the line silently when the runtime has no logger or no system object, so callers need no
// check of their own.
void LogCheckLine(HostRuntime& runtime, LONG type, const std::string& line) {
    if (!runtime.Logger() || !runtime.SystemObject())
        return;
    LONG pid = 0;
    runtime.SystemObject()->get_LoggerPID(&pid);
    Bstr source(u"Check"), description(AnsiToWide(line));
    runtime.Logger()->Write(type, pid, source.Get(), description.Get(), nullptr);
}

// Gives the name in the narrow form in which it is compared with the command line, printed, and
// used as the key of the loop's table of tries.
std::string CheckedNameOf(IKVBUser* account) {
    Bstr name;
    account->get_Name(name.ReleaseAndGetAddressOf());
    return WideToAnsi(name.View());
}

// Goes by the kind's name in the broker's table. An account of another kind, or one without an
// entry there, gives nothing and is passed over by Select.
std::optional<CheckKind> CheckKindOf(IKVBUser* account) {
    const BrokerKind* kind = BrokerKindOf(account);
    if (kind && std::string_view(kind->name) == "pop3")
        return CheckKind::POP3;
    if (kind && std::string_view(kind->name) == "imap")
        return CheckKind::IMAP;
    return std::nullopt;
}

// Holds its own reference to the account, so the entry does not depend on the array it was picked
// from.
struct Selected {
    ComPtr<IKVBUser> account;
    CheckKind kind;
};

// The accounts to check, in file order; an error line for each name that picks none.
std::vector<Selected> Select(IKVBUserArray* accounts, const std::vector<std::string>& names,
                             std::vector<std::string>& errors) {
    LONG size = 0;
    accounts->get_Size(&size);
    std::vector<Selected> selected;
    std::vector<bool> found(names.size(), false);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBUser> account;
        if (FAILED(accounts->get_Item(i, account.ReleaseAndGetAddressOf())) || !account)
            continue;
        const std::optional<CheckKind> kind = CheckKindOf(account.Get());
        // The kind is tested before the name, so naming an account of another kind ends in the "no
        // POP3 or IMAP account" error below.
        if (!kind)
            continue;
        // The broker mode flag keeps an account out of the default selection only; naming the
        // account takes it regardless.
        bool take = names.empty() && !(AccountLimitFlags(account.Get()) & KVB_LIMIT_BROKER_MODE);
        const std::string name = CheckedNameOf(account.Get());
        // The search goes on after a match so that a name given twice is marked found both times.
        // The account is still added once, as the flag is tested after the loop.
        for (std::size_t n = 0; n < names.size(); ++n)
            if (names[n] == name) {
                take = true;
                found[n] = true;
            }
        if (take)
            selected.push_back({account, *kind});
    }
    for (std::size_t n = 0; n < names.size(); ++n)
        if (!found[n])
            errors.push_back("no POP3 or IMAP account is named " + names[n]);
    return selected;
}

// SIGTERM and SIGINT, blocked in every thread so that they wait to be taken here.
class StopSignals {
public:
    // Construct this before any other thread starts. A blocked signal stays pending until Wait
    // takes it, so one that comes during a check is not lost.
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }

    // Whether one came, waiting for it at most the given seconds.
    bool Wait(int seconds) {
        // Taking a signal removes it from the pending set, so the result is remembered; otherwise
        // the check could use it up and the loop would never learn of it.
        if (received_)
            return true;
        // A time already past gives negative seconds, which sigtimedwait would reject as invalid.
        // Clamped to 0, the call just polls.
        timespec timeout{std::max(seconds, 0), 0};
        // The result is the signal's number, or -1 when the time runs out or the wait is
        // interrupted. A wait may therefore end early without a stop, and callers must test again.
        received_ = sigtimedwait(&set_, nullptr, &timeout) > 0;
        return received_;
    }

    bool Received() { return Wait(0); }

private:
    sigset_t set_;
    bool received_ = false;
};

// Runs one account's check at a time and turns its result into output and log lines. It keeps
// references to the runtime, the streams and the stop signals, all of which must outlive it.
class Checker {
public:
    Checker(HostRuntime& runtime, BrokerRules& rules, const std::string& path, StopSignals& stopSignals,
            std::ostream& out, std::ostream& err)
        : runtime_(runtime),
          check_(
              runtime, rules, path, [&stopSignals] { return stopSignals.Received(); },
              [&runtime](LONG type, const std::string& line) { LogCheckLine(runtime, type, line); }),
          out_(out), err_(err) {}

    // Whether the check succeeded.
    bool Check(const Selected& selected) {
        const std::string name = CheckedNameOf(selected.account.Get());
        const CheckResult result = check_.Run(selected.account.Get(), selected.kind);
        // Another process holding the account counts as a failure, so a single run then exits with
        // a failure status. There are no counts to print.
        if (result.busy) {
            Report(name + " is being checked by another process");
            return false;
        }
        // With folder INBOX, 3 fetched, 2 processed, 2 removed and 1 message kept for a failed
        // component, the line reads "Home (INBOX): 3 fetched, 2 processed, 2 removed, 1 with
        // failed components kept on the server (see the log)". Counts after the first three appear
        // only when they are not zero.
        std::string line = name + (result.folder.empty() ? "" : " (" + result.folder + ")") + ": " +
                           std::to_string(result.fetched) + " fetched, " + std::to_string(result.processed) +
                           " processed, " + std::to_string(result.removed) + " removed";
        if (result.failedRuns)
            line += ", " + std::to_string(result.failedRuns) + " not run";
        if (result.withFailedComponents) {
            line += ", " + std::to_string(result.withFailedComponents) + " with failed components";
            if (result.keptForFailures)
                line += " kept on the server";
        }
        if (result.skipped)
            line += ", " + std::to_string(result.skipped) + " skipped";
        if (result.withFailedComponents || result.skipped)
            line += " (see the log)";
        Report(line);
        // The counts are printed even when the check ended in an error, as some messages may have
        // been handled before it.
        if (!result.error.empty())
            Error(name + ": " + result.error);
        // Stricter than the absence of an error: a message that was skipped, not run or had a
        // failing component also makes the check unsuccessful.
        return result.error.empty() && !result.failedRuns && !result.withFailedComponents && !result.skipped;
    }

    // The account's line of the output, logged too.
    void Report(const std::string& line) {
        out_ << line << std::endl;
        LogCheckLine(runtime_, kCheckLogPlain, line);
    }

    // The command's prefix goes to the error stream only; in the log the source "Check" already
    // tells where the line comes from.
    void Error(const std::string& line) {
        err_ << "velmora check: " << line << std::endl;
        LogCheckLine(runtime_, kCheckLogError, line);
    }

    void Note(const std::string& line) {
        out_ << line << std::endl;
        LogCheckLine(runtime_, kCheckLogPlain, line);
    }

private:
    HostRuntime& runtime_;
    AccountCheck check_;
    std::ostream& out_;
    std::ostream& err_;
};

// Why nothing is checked when no account was named and none was selected.
std::string NothingToCheck(IKVBUserArray* accounts, const std::string& path) {
    LONG size = 0;
    accounts->get_Size(&size);
    if (size == 0)
        return path + " holds no account (velmora accounts add adds one)";
    return "none of the " + std::to_string(size) + " accounts in " + path +
           " is checked: velmora check takes the POP3 and IMAP accounts not used in broker mode";
}

// A name that matches nothing is reported and makes the status a failure, but the accounts that
// were found are still checked.
int CheckOnce(Checker& checker, IKVBUserArray* accounts, const std::string& path,
              const std::vector<std::string>& names) {
    std::vector<std::string> errors;
    const std::vector<Selected> selected = Select(accounts, names, errors);
    if (selected.empty() && names.empty())
        errors.push_back(NothingToCheck(accounts, path));
    bool ok = errors.empty();
    for (const std::string& error : errors)
        checker.Error(error);
    // Check stands on the left of && so that it runs for every account; with ok first, one failure
    // would skip the rest.
    for (const Selected& account : selected)
        ok = checker.Check(account) && ok;
    return ok ? ExitSuccess : ExitFailure;
}

// The text stays "?" if the time cannot be converted. A date such as "2001-02-03 04:05:06" takes
// 19 characters, well within the buffer.
std::string LocalTimeText(std::time_t time) {
    std::tm local{};
    char text[32] = "?";
    if (localtime_r(&time, &local))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Every account on a schedule is checked once at the start, whenever it was last checked, then when its
// schedule makes it due; each check says when the next one comes.
int Loop(Checker& checker, const std::string& path, const std::vector<std::string>& names,
         StopSignals& stopSignals) {
    // When each account was last tried, so one whose file entry cannot be saved is not tried at once again.
    std::map<std::string, std::time_t> tried;
    // The first pass is special: a load error ends the command, selection errors are printed, and
    // scheduled accounts count as due. Later passes report load errors and carry on.
    bool first = true;
    while (!stopSignals.Received()) {
        // The file is read again on each pass, so accounts added, removed or rescheduled meanwhile
        // are picked up when the loop next wakes.
        ComPtr<IKVBUserArray> accounts;
        if (std::string error =
                first ? LoadExistingAccountsFile(path, accounts) : LoadAccountsFile(path, accounts);
            !error.empty()) {
            checker.Error(error);
            if (first)
                return ExitFailure;
            // A stop signal cuts the wait short, and the loop's condition then ends the command.
            stopSignals.Wait(kUnreadableRetrySeconds);
            continue;
        }
        std::vector<std::string> errors;
        const std::vector<Selected> selected = Select(accounts.Get(), names, errors);
        if (first && selected.empty() && names.empty())
            errors.push_back(NothingToCheck(accounts.Get(), path));
        if (first)
            for (const std::string& error : errors)
                checker.Error(error);
        // Collects the earliest due time among the scheduled accounts; it stays empty if none of
        // them has one.
        std::optional<std::time_t> wake;
        bool scheduled = false;
        for (const Selected& account : selected) {
            if (stopSignals.Received())
                break;
            LONG flags = 0, shed1 = 0, shed2 = 0, shed3 = 0, lastChecked = 0;
            account.account->get_Flags(&flags);
            account.account->get_ShedTime1(&shed1);
            account.account->get_ShedTime2(&shed2);
            account.account->get_ShedTime3(&shed3);
            account.account->get_LastChecked(&lastChecked);
            const CheckSchedule schedule = CheckScheduleOf(flags, shed1, shed2, shed3);
            const std::string name = CheckedNameOf(account.account.Get());
            // A manual account is left out even when it was named. The note is given once, not on
            // each pass.
            if (schedule.kind == CheckSchedule::Kind::Manual) {
                if (first)
                    checker.Note(name + ": its schedule is manual: not checked by --loop");
                continue;
            }
            scheduled = true;
            // The later of the recorded and the remembered time counts. If a check was tried at
            // 1000 but the file still says 700, the next one is reckoned from 1000. A name not
            // tried yet gets the entry 0, so the file's value decides.
            std::time_t last = std::max<std::time_t>(lastChecked, tried[name]);
            std::optional<std::time_t> due =
                first ? std::time(nullptr) : NextCheck(schedule, last, std::time(nullptr));
            if (due && *due <= std::time(nullptr)) {
                checker.Check(account);
                // Taken after the check has returned, so the next time is reckoned from its end,
                // however long it took. It is set after a failed check too, which then waits for
                // its next turn.
                last = tried[name] = std::time(nullptr);
                due = NextCheck(schedule, last, last);
                if (due)
                    checker.Note(name + ": next check at " + LocalTimeText(*due));
            }
            if (due && (!wake || *due < *wake))
                wake = *due;
        }
        // Waiting would wait for nothing: the loop checks only the accounts on a schedule.
        if (first && !scheduled && !stopSignals.Received()) {
            if (!selected.empty())
                checker.Error("nothing to wait for: every account --loop would check is checked manually "
                              "(velmora check without --loop checks them once)");
            return ExitFailure;
        }
        first = false;
        // With no due time to wait for, the file is read again after the retry interval in case it
        // has changed.
        if (!wake)
            stopSignals.Wait(kUnreadableRetrySeconds);
        else
            stopSignals.Wait(static_cast<int>(*wake - std::time(nullptr)));
    }
    // Ending by a stop signal is success, whatever the single checks gave; their failures show in
    // the output and the log.
    return ExitSuccess;
}

int RunCheckCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    CheckArguments arguments;
    if (!ParseArguments(args, arguments)) {
        err << "usage: " << CheckCommand.usage << "\n";
        return ExitUsage;
    }
    // Every thread started from here on inherits the mask.
    StopSignals stopSignals;
    HostRuntime runtime;
    if (HRESULT hr = runtime.Start(); FAILED(hr)) {
        err << "velmora check: cannot start the host: " << ErrorText(hr) << "\n";
        return ExitFailure;
    }
    runtime.ReportLogFailures(err, "check");
    ComPtr<IKVBRuleArray> rules;
    if (std::string error = LoadCommandRuleSet("check", arguments.rules, rules, err); !error.empty()) {
        err << "velmora check: " << error << "\n";
        return ExitFailure;
    }
    // Prepared once and used for all the checks of the run, so a loop does not read the rules file
    // again.
    BrokerRules checkRules(runtime, rules.Get());
    if (HRESULT hr = checkRules.Prepare(); FAILED(hr)) {
        err << "velmora check: cannot prepare the rules: " << ErrorText(hr) << "\n";
        UnlinkRules(rules.Get());
        return ExitFailure;
    }
    // Only a loop runs long enough for a client to watch it.
    std::optional<ApplicationPublisher> publisher;
    // As in the broker, failing to publish is only a warning. The listener is set before the first
    // check, so that check's data can reach it.
    if (arguments.loop) {
        remote::LocalServer::Options published;
        published.log = [&runtime](const std::string& line) { LogCheckLine(runtime, 2, line); };
        publisher.emplace(rules.Get(), std::move(published));
        if (std::string error = publisher->Start(); !error.empty())
            err << "velmora check: the rules' data is not published to automation clients: " << error
                << std::endl;
        else
            checkRules.SetDataListener(publisher->DataListener());
    }
    // The checker gets the same path that the accounts are read from, as it works on that file
    // too.
    const std::string path = arguments.accounts.empty() ? DefaultAccountsPath() : arguments.accounts;
    Checker checker(runtime, checkRules, path, stopSignals, out, err);
    int status = ExitSuccess;
    if (arguments.loop) {
        status = Loop(checker, path, arguments.names, stopSignals);
    } else {
        ComPtr<IKVBUserArray> accounts;
        if (std::string error = LoadExistingAccountsFile(path, accounts); !error.empty()) {
            checker.Error(error);
            status = ExitFailure;
        } else {
            status = CheckOnce(checker, accounts.Get(), path, arguments.names);
        }
    }
    // Both modes come through here whatever their status, so the publisher is stopped before the
    // rules are unlinked.
    if (publisher)
        publisher->Stop();
    UnlinkRules(rules.Get());
    return status;
}

} // namespace

// RunCheckCommand prints this usage text for bad arguments, so it has to follow any change to
// ParseArguments.
const Command CheckCommand{
    "check", "velmora check [--loop] [--accounts FILE] RULES [NAME...]",
    "fetches the POP3 and IMAP accounts' mail, runs the rules over each message and removes only "
    "what it processed without a failing component",
    &RunCheckCommand};

} // namespace vlm::host
