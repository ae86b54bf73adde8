/*
 * Runs the accounts command: it parses the arguments, reads a secret from standard input where
 * asked, starts the host runtime, and then lists, edits or configures the accounts of one file.
 * Changes go through EditAccountsFile with a callback that finds the account by name in the array
 * it is handed and returns an error line or "". Removing an account, or renaming an existing one,
 * first takes its check's lock. Configure works on an account loaded earlier and merges the result
 * in afterwards, since the file may have changed meanwhile.
 */
#include "host/commands/AccountsCommand.h"

#include "accounts/AccountKinds.h"
#include "framework/holders/BSTRArrayInterface.h"
#include "framework/layers/UserInterface.h"
#include "framework/text/BstrText.h"
#include "host/accounts/AccountKindSettings.h"
#include "host/accounts/AccountSettings.h"
#include "host/accounts/AccountsFile.h"
#include "host/check/CheckJournal.h"
#include "host/check/PendingRemovals.h"
#include "host/commands/DialogSnapshots.h"
#include "host/script/HostRuntime.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ErrorText.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <vector>

namespace vlm::host {

namespace {

// With OK enabled, as the host opens a sheet for editing.
constexpr LONG kEditable = 1;

// What Parse makes of the command line: "add pop3 Work Port=995" gives the action "add" and the
// operands "pop3", "Work" and "Port=995". Without words the action stays "list".
struct Arguments {
    std::string path;
    bool passwordFromInput = false;
    bool profilePasswordFromInput = false; // standard input holds the MAPI profile password
    std::optional<std::string> snapshotFolder;
    std::string action = "list";
    std::vector<std::string> operands;
};

std::optional<Arguments> Parse(std::span<const std::string> argv) {
    Arguments args;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        // An option that lacks its value fails the size test and falls to the "--" branch, which
        // refuses the whole command line; so does a second --snapshot. A second --accounts
        // replaces the first.
        if (argv[i] == "--accounts" && i + 1 < argv.size())
            args.path = argv[++i];
        else if (argv[i] == "--password-stdin")
            args.passwordFromInput = true;
        else if (argv[i] == "--profile-password-stdin")
            args.profilePasswordFromInput = true;
        else if (argv[i] == "--snapshot" && i + 1 < argv.size() && !args.snapshotFolder)
            args.snapshotFolder = argv[++i];
        else if (argv[i].starts_with("--"))
            return std::nullopt;
        else
            words.push_back(argv[i]);
    }
    if (!words.empty()) {
        args.action = words.front();
        args.operands.assign(words.begin() + 1, words.end());
    }
    const std::size_t n = args.operands.size();
    // Standard input holds one secret at most.
    const bool fromInput = args.passwordFromInput || args.profilePasswordFromInput;
    // A set passes with a name alone, because a secret from standard input can be the only change;
    // Change answers "nothing to set" when there is none either. Listing, removing and configuring
    // take no secret, so asking for one there is a usage error.
    const bool fits = (args.action == "list" && n == 0 && !fromInput) || (args.action == "add" && n >= 2) ||
                      (args.action == "set" && n >= 1) || (args.action == "remove" && n == 1 && !fromInput) ||
                      (args.action == "configure" && n == 1 && !fromInput);
    if (!fits || (args.passwordFromInput && args.profilePasswordFromInput) ||
        (args.snapshotFolder && args.action != "configure"))
        return std::nullopt;
    if (args.path.empty())
        args.path = DefaultAccountsPath();
    return args;
}

bool SameName(std::string_view a, std::string_view b) {
    // Setting bit 0x20 folds ASCII case: 'P' (0x50) and 'p' (0x70) both become 0x70. The sizes are
    // compared first because std::equal reads b as far as a goes.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

// A kind answers to its short name or its coclass name, in either case of letters. The pointer
// leads into kKVBAccountKinds, so the caller does not free it; it is null for an unknown name.
const KVBAccountKind* FindKind(std::string_view name) {
    for (const KVBAccountKind& kind : kKVBAccountKinds)
        if (SameName(kind.shortName, name) || SameName(kind.coclass, name))
            return &kind;
    return nullptr;
}

std::string AccountNameOf(IKVBUser* account) {
    Bstr name;
    account->get_Name(name.ReleaseAndGetAddressOf());
    return WideToAnsi(name.View());
}

// The index of the account named name; -1 when there is none.
LONG Find(IKVBUserArray* accounts, std::string_view name) {
    LONG size = 0;
    accounts->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBUser> account;
        if (SUCCEEDED(accounts->get_Item(i, account.ReleaseAndGetAddressOf())) && account &&
            AccountNameOf(account.Get()) == name)
            return i;
    }
    return -1;
}

// The secret given on standard input, without its line end. Nothing there, or a line end alone, is
// refused: an input that ran dry would otherwise store an empty password.
std::string ReadSecret(std::string& text, std::string_view what) {
    text.assign(std::istreambuf_iterator<char>(std::cin), {});
    if (std::cin.bad())
        return "cannot read the " + std::string(what) + " from standard input";
    // One line end is taken off, LF before CR: "abc\r\n" becomes "abc", while "abc\n\n" keeps one
    // line feed. Blanks stay, as part of the secret.
    if (text.ends_with("\n"))
        text.pop_back();
    if (text.ends_with("\r"))
        text.pop_back();
    if (text.empty())
        return "no " + std::string(what) + " on standard input";
    return {};
}

// "pop3, imap, ..." for a line that lists the kinds.
std::string KindNames() {
    std::string names;
    for (const KVBAccountKind& kind : kKVBAccountKinds)
        names += (names.empty() ? "" : ", ") + std::string(kind.shortName);
    return names;
}

// The password and the MAPI profile password read from standard input; null when not given.
struct Secrets {
    const std::u16string* password = nullptr;
    const std::string* profilePassword = nullptr;
};

// refused tells a setting refused (a usage error) from a failure.
std::string Apply(IKVBUser* account, std::span<const std::string> settings, const Secrets& secrets,
                  bool& refused) {
    // The settings come first, so a refused one ends the edit before a secret is put into the
    // account. Only this failure sets refused here; a profile password that fails below leaves it
    // false, and the command ends with ExitFailure.
    if (std::string error = ApplySettings(account, settings); !error.empty()) {
        refused = true;
        return error;
    }
    if (secrets.password)
        account->put_Password(Bstr(*secrets.password).Get());
    if (secrets.profilePassword)
        return ApplyProfilePassword(account, *secrets.profilePassword);
    return {};
}

int List(const Arguments& args, std::ostream& out, std::ostream& err) {
    ComPtr<IKVBUserArray> accounts;
    if (std::string error = LoadExistingAccountsFile(args.path, accounts); !error.empty()) {
        err << "velmora accounts: " << error << "\n";
        return ExitFailure;
    }
    LONG size = 0;
    accounts->get_Size(&size);
    std::vector<std::array<std::string, 4>> rows{{"NAME", "KIND", "SOURCE", "SCHEDULE"}};
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBUser> account;
        if (SUCCEEDED(accounts->get_Item(i, account.ReleaseAndGetAddressOf())) && account)
            rows.push_back({AccountNameOf(account.Get()), KindName(account.Get()), SourceOf(account.Get()),
                            ScheduleOf(account.Get())});
    }
    if (rows.size() == 1) {
        out << "no accounts in " << args.path << "\n";
        return ExitSuccess;
    }
    // Only the first three columns are padded, as the last one ends the line. With a longest name
    // of 8, "Work" is followed by 4 + 2 = 6 blanks.
    std::array<std::size_t, 3> widths{};
    for (const auto& row : rows)
        for (std::size_t c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < widths.size(); ++c)
            out << row[c] << std::string(widths[c] - row[c].size() + 2, ' ');
        out << row[3] << "\n";
    }
    return ExitSuccess;
}

// An account is removed or renamed under its check's lock, so that no check of it runs on: that check
// would write what it did into an account made again under the name, or find its account gone and keep
// nothing while the renamed one's check took the same messages again. A removed account's journal goes
// with it.
std::string UnderCheckLock(const std::string& path, const std::string& name, bool removed,
                           const std::function<std::string()>& edit) {
    // journal lives until the function returns, so the edit and Discard both run while it is open.
    // The check's lock is taken before the edit goes to the file, and a busy or failed Open
    // returns with nothing edited.
    CheckJournal journal(path, AnsiToWide(name));
    std::string error, note;
    switch (journal.Open(error, note)) {
    case CheckJournal::Opened::Busy:
        return name + " is being checked by another process";
    case CheckJournal::Opened::Failed:
        return error;
    case CheckJournal::Opened::Locked:
        break;
    }
    // The journal is discarded only after the removal succeeded; an edit that fails, and a rename,
    // leave it in place.
    if (error = edit(); !error.empty() || !removed)
        return error;
    return journal.Discard();
}

// Whether the settings give the account named name another name.
bool Renames(std::span<const std::string> settings, std::string_view name) {
    // Judged from the words alone, because the check's lock has to be taken before the edit opens
    // the file. For the account Work, "name=Home" is a rename, while "Name=Work" and a word
    // without '=' are not.
    return std::any_of(settings.begin(), settings.end(), [name](std::string_view setting) {
        const std::size_t equals = setting.find('=');
        return equals != std::string_view::npos && SameName(setting.substr(0, equals), "Name") &&
               setting.substr(equals + 1) != name;
    });
}

std::string Change(const Arguments& args, const Secrets& secrets, bool& refused) {
    // Tested before the file is touched, and marked refused so that the command ends as a usage
    // error. The edit below can then use FindKind's result without a null test.
    if (args.action == "add" && !FindKind(args.operands[0])) {
        refused = true;
        return "no account kind " + args.operands[0] + "; the kinds are " + KindNames();
    }
    const std::string& name = args.action == "add" ? args.operands[1] : args.operands[0];
    const auto edit = [&] {
        return EditAccountsFile(args.path, [&](IKVBUserArray* accounts) -> std::string {
            const LONG index = Find(accounts, name);
            if (args.action == "add") {
                const KVBAccountKind* kind = FindKind(args.operands[0]);
                if (index >= 0)
                    return "there is an account named " + name + " already";
                ComPtr<IKVBUser> account;
                const HRESULT hr =
                    CoCreateInstance(*kind->clsid, nullptr, CLSCTX_INPROC_SERVER, IKVBUser::iid,
                                     reinterpret_cast<void**>(account.ReleaseAndGetAddressOf()));
                if (FAILED(hr))
                    return std::string("cannot make a ") + kind->shortName + " account: " + ErrorText(hr);
                account->put_Name(KVBBstrText(name).Get());
                // The defaults go in before the settings, so that a property given on the command
                // line replaces its default.
                ApplyNewAccountDefaults(account.Get());
                if (std::string error =
                        Apply(account.Get(), std::span(args.operands).subspan(2), secrets, refused);
                    !error.empty())
                    return error;
                // A Name among the settings may have changed the name since the test above. The
                // new account is not in the array yet, so a match here is another account.
                if (AccountNameOf(account.Get()) != name && Find(accounts, AccountNameOf(account.Get())) >= 0)
                    return "there is an account named " + AccountNameOf(account.Get()) + " already";
                return FAILED(accounts->put_Item(account.Get(), nullptr)) ? "cannot add the account" : "";
            }
            if (index < 0)
                return "no account named " + name;
            ComPtr<IKVBUser> account;
            accounts->get_Item(index, account.ReleaseAndGetAddressOf());
            if (args.action == "remove")
                return FAILED(accounts->RemoveItem(account.Get())) ? "cannot remove " + name : "";
            if (args.operands.size() == 1 && !secrets.password && !secrets.profilePassword)
                return "nothing to set";
            if (std::string error =
                    Apply(account.Get(), std::span(args.operands).subspan(1), secrets, refused);
                !error.empty())
                return error;
            const std::string renamed = AccountNameOf(account.Get());
            if (renamed != name) {
                const LONG other = Find(accounts, renamed);
                if (other >= 0 && other != index)
                    return "there is an account named " + renamed + " already";
            }
            return {};
        });
    };
    // An add, and a set that keeps the name, run without the check's lock, so neither is turned
    // away while the account is being checked.
    if (args.action == "remove" ||
        (args.action == "set" && Renames(std::span(args.operands).subspan(1), name)))
        return UnderCheckLock(args.path, name, args.action == "remove", edit);
    return edit();
}

ComPtr<IKVBBSTRArray> History(IKVBUser* account) {
    ComPtr<IKVBBSTRArray> history;
    account->get_UIDs(history.ReleaseAndGetAddressOf());
    return history;
}

LONG HistorySize(IKVBUser* account) {
    LONG size = 0;
    if (const ComPtr<IKVBBSTRArray> history = History(account))
        history->get_Size(&size);
    return size;
}

// Under the file's lock: puts what the sheet did into the file as it is now. The account written
// meanwhile keeps what the host records as it checks (the history, its pending removals, LastChecked,
// ProcessedCount, LastScheduled); after OK the edited account takes its place with those, after Cancel only
// the history is cleared. An error line, or "".
std::string MergeConfigured(IKVBUserArray* accounts, const std::string& name, IKVBUser* edited, bool applied,
                            bool historyCleared) {
    // name is the one the account had when the sheet opened, so an account removed or renamed
    // since then is not found and the sheet's result is dropped.
    const LONG index = Find(accounts, name);
    if (index < 0)
        return name + " was removed while its sheet was open";
    ComPtr<IKVBUser> current;
    accounts->get_Item(index, current.ReleaseAndGetAddressOf());
    if (!current)
        return "no account named " + name;
    const Bstr pendingName(AnsiToWide(kPendingRemovalsProperty));
    ComPtr<IKVBPropertyArray> currentProps;
    current->get_CustomProperties(currentProps.ReleaseAndGetAddressOf());
    // Done on the stored account before its history is copied to the edited one below: after OK,
    // the copy is then the cleared list, and after Cancel nothing more than this is needed.
    if (historyCleared) {
        if (const ComPtr<IKVBBSTRArray> history = History(current.Get()))
            history->Clear();
        // A cleared history makes every message new: none is removed unprocessed either.
        if (currentProps)
            currentProps->RemoveItemByName(pendingName.Get());
    }
    if (!applied)
        return {};
    const std::string renamed = AccountNameOf(edited);
    // The stored account still has its old name, so a match at index itself means no rename;
    // another match would leave two accounts of one name.
    if (const LONG other = Find(accounts, renamed); other >= 0 && other != index)
        return "there is an account named " + renamed + " already";
    // The edited account still has the history from when the sheet opened. Stored as it is, it
    // would lose the UIDs recorded since then, and their messages would be taken as new.
    edited->put_UIDs(History(current.Get()).Get());
    ComPtr<IKVBPropertyArray> editedProps;
    edited->get_CustomProperties(editedProps.ReleaseAndGetAddressOf());
    if (editedProps) {
        Variant pending;
        // The two accounts have to agree on absence too: without the else branch, a list gone from
        // the file since the sheet opened would come back from the edited account's older copy.
        if (currentProps &&
            SUCCEEDED(currentProps->get_ItemByName(pendingName.Get(), pending.ReleaseAndGetAddressOf())))
            editedProps->put_ItemByName(pendingName.Get(), *pending);
        else
            editedProps->RemoveItemByName(pendingName.Get());
    }
    // Pointers to members run the same get and put for each number. With ProcessedCount 40 when
    // the sheet opened and 43 in the file now, the edited account gets 43.
    for (const auto& [get, put] : {std::pair{&IKVBUser::get_LastChecked, &IKVBUser::put_LastChecked},
                                   std::pair{&IKVBUser::get_ProcessedCount, &IKVBUser::put_ProcessedCount},
                                   std::pair{&IKVBUser::get_LastScheduled, &IKVBUser::put_LastScheduled}}) {
        LONG value = 0;
        (current.Get()->*get)(&value);
        (edited->*put)(value);
    }
    return FAILED(accounts->put_ItemAt(index, edited)) ? "cannot store " + name : "";
}

// The account's sheet runs over the file as it was read, without the lock, so that the host's
// checks go on writing the file meanwhile; then one edit under the lock takes the result in
// (MergeConfigured). With a snapshot folder every page is rendered there and nothing is written.
int Configure(const Arguments& args, std::ostream& out, const std::function<int(const std::string&)>& fail) {
    const std::string& name = args.operands[0];
    ComPtr<IKVBUserArray> accounts;
    if (std::string error = LoadAccountsFile(args.path, accounts); !error.empty())
        return fail(error);
    const LONG index = Find(accounts.Get(), name);
    if (index < 0)
        return fail("no account named " + name);
    ComPtr<IKVBUser> account;
    accounts->get_Item(index, account.ReleaseAndGetAddressOf());
    ComPtr<IKVBUserInterface> sheet;
    if (!account || FAILED(QueryInterfaceTo(account.Get(), sheet)))
        return fail(name + " has no configuration sheet");
    // Counted before the sheet runs, because a clearing is told only by the change from some
    // entries to none: 12 then 0 is a clearing, 0 then 0 is not.
    const LONG history = HistorySize(account.Get());
    // Goes in as kEditable and comes back as the sheet's answer, which is read below as OK when it
    // is 1.
    LONG flags = kEditable;
    std::optional<DialogSnapshots> snapshots;
    if (args.snapshotFolder)
        snapshots.emplace(*args.snapshotFolder);
    if (const HRESULT hr = sheet->Configure(nullptr, &flags); FAILED(hr))
        return fail(name + " cannot be configured: " + ErrorText(hr));
    // Each way out of this block returns before the merge, so what the sheet did to the loaded
    // account does not reach the file. Dialogs without a picture written are an error, while a
    // sheet that shows no dialog is a success.
    if (snapshots) {
        if (snapshots->Dialogs() == 0) {
            out << name << ": shows no dialog\n";
            return ExitSuccess;
        }
        if (snapshots->Files().empty())
            return fail("cannot write pictures into " + *args.snapshotFolder);
        for (const std::string& file : snapshots->Files())
            out << file << "\n";
        return ExitSuccess;
    }
    const bool applied = flags == 1;
    const bool historyCleared = history > 0 && HistorySize(account.Get()) == 0;
    // A Cancel after the history was cleared still goes on to the merge: the clearing counts on
    // its own, without the other edits.
    if (!applied && !historyCleared) {
        out << name << ": cancelled, nothing saved\n";
        return ExitSuccess;
    }
    const auto merge = [&] {
        return EditAccountsFile(args.path, [&](IKVBUserArray* current) {
            return MergeConfigured(current, name, account.Get(), applied, historyCleared);
        });
    };
    // Only an applied rename needs the check's lock, taken under the old name, which the file
    // still holds. After Cancel a changed name is not stored, so it needs no lock.
    if (std::string error = applied && AccountNameOf(account.Get()) != name
                                ? UnderCheckLock(args.path, name, false, merge)
                                : merge();
        !error.empty())
        return fail(error);
    out << name << (applied ? ": saved " : ": history cleared in ") << args.path << "\n";
    return ExitSuccess;
}

int RunAccountsCommand(std::span<const std::string> argv, std::ostream& out, std::ostream& err) {
    const std::optional<Arguments> args = Parse(argv);
    if (!args) {
        err << "usage: " << AccountsCommand.usage << "\n";
        return ExitUsage;
    }
    const auto fail = [&err](const std::string& error) {
        err << "velmora accounts: " << error << "\n";
        return ExitFailure;
    };
    if (args->action == "configure")
        if (std::string error = PrepareUserInterface(args->snapshotFolder.has_value()); !error.empty())
            return fail(error);
    std::string secret;
    std::u16string password;
    if (args->passwordFromInput || args->profilePasswordFromInput) {
        if (std::string error = ReadSecret(secret, args->passwordFromInput ? "password" : "profile password");
            !error.empty())
            return fail(error);
        // The account takes its password as wide text, so the narrow text is overwritten once
        // converted. A profile password stays in secret, which Secrets points to, until Change has
        // used it.
        if (args->passwordFromInput) {
            password = AnsiToWide(secret);
            std::fill(secret.begin(), secret.end(), '\0');
        }
    }
    const Secrets secrets{args->passwordFromInput ? &password : nullptr,
                          args->profilePasswordFromInput ? &secret : nullptr};
    // Started before an account is loaded or made, and destroyed after them: List, Configure and
    // Change hold their accounts in locals, released when they return.
    HostRuntime runtime;
    if (HRESULT hr = runtime.Start(); FAILED(hr))
        return fail("cannot start the host: " + ErrorText(hr));
    runtime.SystemObject()->SetAccountsPath(args->path);
    if (args->action == "list")
        return List(*args, out, err);
    if (args->action == "configure")
        return Configure(*args, out, fail);
    bool refused = false;
    const std::string error = Change(*args, secrets, refused);
    std::fill(secret.begin(), secret.end(), '\0');
    if (!error.empty()) {
        fail(error);
        return refused ? ExitUsage : ExitFailure;
    }
    // The ending makes the past tense: "add" + "ed", "remove" + "d", and "set" as it is. For an
    // add the name is operand 1, after the kind.
    out << args->action << (args->action == "set" ? "" : (args->action == "add" ? "ed" : "d")) << " "
        << (args->action == "add" ? args->operands[1] : args->operands[0]) << " in " << args->path << "\n";
    return ExitSuccess;
}

} // namespace

std::string AccountsCommandDetails() {
    return AccountSettingsHelp();
}

// The usage text is also what RunAccountsCommand prints when Parse refuses the arguments, so an
// action or option changed in Parse has to be changed here too.
const Command AccountsCommand{
    "accounts",
    "velmora accounts [--accounts FILE] [list | add KIND NAME [PROPERTY=VALUE...] | "
    "set NAME PROPERTY=VALUE... | remove NAME | configure NAME [--snapshot DIR]] [--password-stdin | "
    "--profile-password-stdin]",
    "lists, adds, changes, configures and removes the mail accounts", &RunAccountsCommand};

} // namespace vlm::host
