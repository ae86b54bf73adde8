/*
 * Turns PROPERTY=VALUE text into calls on one account object, and reads the same object back as
 * listing columns and help text. ApplySetting splits the setting, refuses password names, then
 * tries the text properties, the number properties and lastly the custom properties through
 * ApplyCustom. Refusals travel back as the message itself, so an empty string means the setting
 * was taken. ApplySettings runs a list in order and then adds the folder switch the list implies.
 * The constant tables near the top drive parsing, the list of known names and the help, so a
 * property added there reaches the three together.
 */
#include "host/accounts/AccountSettings.h"

#include "accounts/AccountFlags.h"
#include "accounts/AccountKinds.h"
#include "framework/interfaces/AccountSetting.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/text/ImapFolderName.h"
#include "framework/text/SchedulerStep.h"
#include "host/accounts/AccountKindSettings.h"
#include "platform/com/Persist.h"
#include "platform/com/VariantHolder.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/win32/CodePage.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>

namespace vlm::host {

namespace {

// Holds the setter as a member pointer, so one loop can serve each row; ApplySetting also compares
// the pointer to pick out Dialup, whose text is converted first.
struct TextProperty {
    const char* name;
    HRESULT (IKVBUser::*put)(BSTR);
    const char* help;
};
// min and max are inclusive. ApplyNumber checks them before it calls put, and the help prints
// them.
struct NumberProperty {
    const char* name;
    HRESULT (IKVBUser::*put)(LONG);
    LONG min;
    LONG max;
    const char* help;
};

// As table limits these two mean "no limit": with kLargest as max the messages say "or more", and
// with kSmallest as min the help prints no range.
constexpr LONG kLargest = std::numeric_limits<LONG>::max();
constexpr LONG kSmallest = std::numeric_limits<LONG>::min();

constexpr TextProperty kTextProperties[] = {
    {"Name", &IKVBUser::put_Name, "the account's name"},
    {"Account", &IKVBUser::put_Account, "the login at the server"},
    {"Server", &IKVBUser::put_Server, "the server's host name or address"},
    {"Dialup", &IKVBUser::put_Dialup, "the dial-up entries to wait for, separated by commas"},
};
// ShedTime1 also refuses 0, which the schedule reads as 1 minute; Flags is checked against the kind's bits.
constexpr NumberProperty kNumberProperties[] = {
    {"Port", &IKVBUser::put_Port, 1, 65535, "the server's TCP port"},
    {"Timeout", &IKVBUser::put_Timeout, 1, kLargest, "the server's time-out in milliseconds"},
    {"Flags", &IKVBUser::put_Flags, kSmallest, kLargest, "the whole word of the bits below"},
    {"ShedTime1", &IKVBUser::put_ShedTime1, -5, 60,
     "minutes, or -5 to -1 for 5, 10, 15, 30 or 45 seconds (not 0)"},
    {"ShedTime2", &IKVBUser::put_ShedTime2, 1, 24, "hours"},
    {"ShedTime3", &IKVBUser::put_ShedTime3, kSmallest, kLargest,
     "a time value (seconds since 1970) whose local time of day is the daily check"},
    {"LastChecked", &IKVBUser::put_LastChecked, 0, kLargest, "the time value of the last check"},
    {"ProcessedCount", &IKVBUser::put_ProcessedCount, 0, kLargest, "the messages processed so far"},
    {"Retry", &IKVBUser::put_Retry, 0, kLargest, "kept for the host"},
};
// Names refused before the tables are searched. Without this list they would fall through to
// ApplyCustom and be treated as custom-property keys.
constexpr const char* kNotHere[] = {"Password", "UIDs", "CustomProperties", "LastScheduled"};

// The custom property that holds a password: kept sealed, as the MAPI source opens it.
constexpr const char* kSealedKey = "ProfilePassword";

// Compares without regard to ASCII case: setting bit 0x20 turns 'P' (0x50) into 'p' (0x70) and
// leaves small letters and digits as they are.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20))
            return false;
    return true;
}

// Looks for the word at each position, in any case: "OldPassword2" matches at position 3. The
// bound is written as a sum because name.size() - kWord.size() would wrap around for a name
// shorter than the word.
bool NamesPassword(std::string_view name) {
    constexpr std::string_view kWord = "password";
    for (std::size_t at = 0; at + kWord.size() <= name.size(); ++at)
        if (SameName(name.substr(at, kWord.size()), kWord))
            return true;
    return false;
}

// Reads the whole text as one number, with an optional minus before an optional 0x: "-0x10" gives
// -16. On false, value is left untouched.
bool ParseNumber(std::string_view text, LONG& value) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    int base = 10;
    // The prefix is taken off by hand because from_chars does not accept it. A bare "0x" is too
    // short for this branch, so it is read as decimal 0 with an "x" left over and refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x') {
        base = 16;
        text.remove_prefix(2);
    }
    // Unsigned, so that a full 32-bit word can be given for Flags: 0xFFFFFFFF parses here and
    // becomes -1 as a LONG. Parsing straight into a LONG would refuse it as out of range. A value
    // above 32 bits, such as 4294967296, is refused.
    uint32_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // The end test refuses trailing characters: "110x" stops at the "x". An unsigned parse takes
    // no sign of its own, so "--5" and "+5" fail as well.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return false;
    // The subtraction is done unsigned, where wrapping is defined: 5 becomes 0xFFFFFFFB, which is
    // -5 as a LONG.
    value = static_cast<LONG>(negative ? 0u - magnitude : magnitude);
    return true;
}

// Dialup's form: each entry followed by a line feed.
std::string DialupEntries(std::string_view list) {
    std::string entries;
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        // Empty entries are dropped: "work,,home" becomes "work\nhome\n". Blanks around an entry
        // are kept.
        if (comma > 0)
            entries.append(list.substr(0, comma)).append("\n");
        // Skips the comma too; the min keeps the last entry, which has no comma after it, from
        // removing more than is left.
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return entries;
}

// Reads any text property through its getter. The getter's result is not looked at, so callers
// cannot tell a failed read from an empty text.
std::string Text(IKVBUser* account, HRESULT (IKVBUser::*get)(BSTR*)) {
    Bstr text;
    (account->*get)(text.ReleaseAndGetAddressOf());
    return WideToAnsi(text.View());
}

LONG Number(IKVBUser* account, HRESULT (IKVBUser::*get)(LONG*)) {
    // Stays 0 when the getter writes nothing.
    LONG value = 0;
    (account->*get)(&value);
    return value;
}

// A custom property's text, "" when the account lacks it.
std::string Custom(IKVBUser* account, const char* key) {
    return KVBPeekAccountText(account, key);
}

// The byte string as the terminal can show it: bytes outside printable ASCII as \xNN.
std::string Shown(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        // Without the cast a byte above 0x7F could be negative where char is signed, and would
        // print as FFFFFFC3 instead of C3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            // Room for the backslash, the x, two digits and the terminating zero.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

// Prints the bit pattern, not the signed value: -1 gives 0xFFFFFFFF.
std::string Hex(LONG number) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(number));
    return text;
}

// Answers "" when number lies within min and max, both included. text is what the user typed, so a
// hexadecimal value is quoted back in that form.
std::string RangeProblem(std::string_view name, LONG number, LONG min, LONG max, std::string_view text) {
    if (number >= min && number <= max)
        return {};
    return std::string(name) + " takes " + std::to_string(min) +
           (max == kLargest ? " or more" : " to " + std::to_string(max)) + ", not " + std::string(text);
}

// The result points into the caller's table, so it is valid as long as that table is; null means
// no key has the name.
const AccountKey* FindKey(std::span<const AccountKey> keys, std::string_view name) {
    for (const AccountKey& key : keys)
        if (SameName(key.name, name))
            return &key;
    return nullptr;
}

// The name of a custom property the account holds, spelt as it holds it; "" when it holds none such.
std::string HeldKey(IKVBPropertyArray* props, std::string_view name) {
    LONG size = 0;
    props->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        Bstr held;
        if (SUCCEEDED(props->get_ItemName(i, held.ReleaseAndGetAddressOf())) &&
            SameName(WideToAnsi(held.View()), name))
            return WideToAnsi(held.View());
    }
    return {};
}

// Builds the list for ApplyCustom's refusal. kind may be null, and then the kind's own keys are
// left out.
std::string KnownNames(const AccountKindSettings* kind) {
    std::string names;
    const auto add = [&names](const char* name) { names += (names.empty() ? "" : ", ") + std::string(name); };
    for (const TextProperty& property : kTextProperties)
        add(property.name);
    for (const NumberProperty& property : kNumberProperties)
        add(property.name);
    for (const AccountKey& key : SharedAccountKeys())
        add(key.name);
    if (kind)
        for (const AccountKey& key : kind->keys)
            add(key.name);
    return names;
}

// The refused name goes through Shown, since it may hold bytes that a terminal cannot print.
std::string FolderProblem(std::string_view folder) {
    if (ImapFolderOnWire(folder))
        return {};
    return "IMAPFolder \"" + Shown(folder) + "\" is neither UTF-8 nor modified UTF-7";
}

// A key of the kind, or one the account holds already; any other name is refused with the ones known.
std::string ApplyCustom(IKVBUser* account, std::string_view name, std::string_view text) {
    ComPtr<IKVBPropertyArray> props;
    account->get_CustomProperties(props.ReleaseAndGetAddressOf());
    if (!props)
        return "the account has no custom properties";
    // May be null, which leaves the shared keys and the keys the account already holds.
    const AccountKindSettings* kind = KindSettingsOf(account);
    const AccountKey* known = FindKey(SharedAccountKeys(), name);
    if (!known && kind)
        known = FindKey(kind->keys, name);
    // The table's spelling wins over the typed one, so "imapfolder" does not create a second
    // property beside "IMAPFolder".
    std::string key = known ? known->name : HeldKey(props.Get(), name);
    if (key.empty())
        return std::string(name) + " is neither an account property nor a key of the kind" +
               (kind ? " " + std::string(kind->shortName) : "") + "; known: " + KnownNames(kind);
    // A known key has its type from the table; a key that is merely held keeps the type of its
    // present value, so a number is not replaced by text.
    bool number = known && known->number;
    if (!known) {
        Variant held;
        number = SUCCEEDED(props->get_ItemByName(KVBBstrText(key).Get(), held.ReleaseAndGetAddressOf())) &&
                 held.Type() == VT_I4;
    }
    Variant value;
    if (number) {
        LONG parsed = 0;
        if (!ParseNumber(text, parsed))
            return key + " takes a number, not " + std::string(text);
        // A held key outside the tables has no range to check.
        if (known)
            if (std::string problem = RangeProblem(key, parsed, known->min, known->max, text);
                !problem.empty())
                return problem;
        // An empty password skips sealing and is stored as empty text by the branch below.
        // ApplySetting refuses this key, so here the password comes from ApplyProfilePassword.
        value = Variant(parsed);
    } else if (SameName(key, kSealedKey) && !text.empty()) {
        std::string sealed;
        if (std::string problem = vlm::accounts::SealPasswordText(text, sealed); !problem.empty())
            return "the profile password cannot be sealed: " + problem;
        value = Variant(std::u16string_view(AnsiToWide(sealed)));
    } else {
        if (SameName(key, "IMAPFolder"))
            if (std::string problem = FolderProblem(text); !problem.empty())
                return problem;
        value = Variant(std::u16string_view(AnsiToWide(text)));
    }
    put_CustomProperty(props.Get(), key.c_str(), value.Get());
    return {};
}

std::string ApplyNumber(IKVBUser* account, const NumberProperty& property, std::string_view text) {
    LONG number = 0;
    if (!ParseNumber(text, number))
        return std::string(property.name) + " takes a number, not " + std::string(text);
    // Needs its own test because 0 lies inside the table's range of -5 to 60.
    if (property.put == &IKVBUser::put_ShedTime1 && number == 0)
        return "ShedTime1 takes 1 to 60 minutes or -5 to -1 steps of seconds, not 0";
    if (std::string problem = RangeProblem(property.name, number, property.min, property.max, text);
        !problem.empty())
        return problem;
    // Masks out the bits the kind knows and refuses if something is left: were 0x220 the known
    // bits, 0x1220 would leave 0x1000, which the message names. An account of no known kind skips
    // this test.
    if (property.put == &IKVBUser::put_Flags)
        if (const AccountKindSettings* kind = KindSettingsOf(account))
            if (const LONG unknown = number & ~KnownFlagBits(*kind))
                return "Flags " + std::string(text) + " holds bits the kind " + kind->shortName +
                       " does not have (" + Hex(unknown) + "); `velmora help accounts` lists its bits";
    (account->*property.put)(number);
    return {};
}

} // namespace

std::string ApplySetting(IKVBUser* account, std::string_view setting) {
    // Splits at the first equals sign, so a value may hold more of them: "Name=a=b" sets Name to
    // "a=b".
    const std::size_t equals = setting.find('=');
    if (equals == std::string_view::npos || equals == 0)
        return "not PROPERTY=VALUE: " + std::string(setting);
    const std::string name(setting.substr(0, equals));
    const std::string_view text = setting.substr(equals + 1);
    // A name with blanks around it or another spelling of a password key would keep the password in
    // the clear as a custom property: every name that speaks of a password is refused.
    if (name.find_first_of(" \t") != std::string::npos)
        return "a property name holds no blanks: " + name;
    // The two exact names pass here because each gets its own message below.
    if (NamesPassword(name) && !SameName(name, "Password") && !SameName(name, kSealedKey))
        return name + " cannot be set: the password is read only from standard input (--password-stdin)";
    for (const char* excluded : kNotHere)
        if (SameName(excluded, name))
            return SameName(name, "Password")
                       ? "the password is read only from standard input (--password-stdin)"
                       : name + " cannot be set";
    if (SameName(name, kSealedKey))
        return "the profile password is read only from standard input (--profile-password-stdin)";
    for (const TextProperty& property : kTextProperties)
        if (SameName(property.name, name)) {
            const std::string value =
                property.put == &IKVBUser::put_Dialup ? DialupEntries(text) : std::string(text);
            (account->*property.put)(KVBBstrText(value).Get());
            return {};
        }
    for (const NumberProperty& property : kNumberProperties)
        if (SameName(property.name, name))
            return ApplyNumber(account, property, text);
    return ApplyCustom(account, name, text);
}

// Stops at the first refusal without undoing the settings already applied, so a caller that gets
// an error holds a partly changed account.
std::string ApplySettings(IKVBUser* account, std::span<const std::string> settings) {
    bool folderGiven = false;
    bool switchGiven = false;
    for (const std::string& setting : settings) {
        if (std::string error = ApplySetting(account, setting); !error.empty())
            return error;
        // The equals sign is certain to be there, as ApplySetting has just refused a setting
        // without one.
        const std::string_view name = std::string_view(setting).substr(0, setting.find('='));
        folderGiven = folderGiven || SameName(name, "IMAPFolder");
        switchGiven = switchGiven || SameName(name, "CheckFolder");
    }
    const AccountKindSettings* kind = KindSettingsOf(account);
    // Looks at the folder after the whole list has run, so "IMAPFolder=" given last leaves
    // CheckFolder alone. An explicit CheckFolder, even 0, is respected.
    if (folderGiven && !switchGiven && kind && FindKey(kind->keys, "CheckFolder") &&
        !Custom(account, "IMAPFolder").empty())
        return ApplySetting(account, "CheckFolder=1");
    return {};
}

// Goes to ApplyCustom directly, past ApplySetting's refusal of password names. An account whose
// kind lacks the key and that does not hold it is still refused.
std::string ApplyProfilePassword(IKVBUser* account, std::string_view password) {
    return ApplyCustom(account, kSealedKey, password);
}

// Answers "?" when the object does not give its class, and the class identifier as text when the
// class is not in the table.
std::string KindName(IKVBUser* account) {
    ComPtr<IPersistStream> persist;
    CLSID clsid{};
    if (FAILED(QueryInterfaceTo(account, persist)) || FAILED(persist->GetClassID(&clsid)))
        return "?";
    const std::size_t index = KVBAccountKindIndex(clsid);
    return index < std::size(kKVBAccountKinds) ? kKVBAccountKinds[index].shortName : GuidToString(clsid);
}

std::string SourceOf(IKVBUser* account) {
    const std::string kind = KindName(account);
    if (kind == "pop3" || kind == "imap") {
        const std::string login = Text(account, &IKVBUser::get_Account);
        const std::string folder = ImapFolderSetting(account);
        // With an empty login the "@" goes too, leaving "host:110".
        return (login.empty() ? "" : login + "@") + Text(account, &IKVBUser::get_Server) + ":" +
               std::to_string(Number(account, &IKVBUser::get_Port)) +
               (kind == "imap" ? "/" + (folder.empty() ? std::string("INBOX") : folder) : "");
    }
    if (kind == "unix")
        return Custom(account, "File");
    if (kind == "rfc822")
        return Custom(account, "Directory");
    if (kind == "eudora")
        return Custom(account, "MailboxFile");
    if (kind == "oe")
        return Custom(account, "FolderFile");
    if (kind == "mapi")
        return Custom(account, "ProfileName") + ":" + Custom(account, "MAPIFolder");
    // The fallback for the kinds not named above, unknown classes included; it is empty when the
    // account has no such property.
    return Custom(account, "ProfileName");
}

std::string ImapFolderSetting(IKVBUser* account) {
    return KVBPeekAccountNumber(account, "CheckFolder") ? Custom(account, "IMAPFolder") : std::string();
}

std::string ScheduleOf(IKVBUser* account) {
    const LONG flags = Number(account, &IKVBUser::get_Flags);
    // A sheet reads the first schedule bit set in this order, and minutes when none is.
    if (!(flags & kKVBAccountCheckMinutes)) {
        if (flags & kKVBAccountCheckHours) {
            const LONG hours = Number(account, &IKVBUser::get_ShedTime2);
            return "every " + std::to_string(hours) + (hours == 1 ? " hour" : " hours");
        }
        if (flags & kKVBAccountCheckDaily) {
            // Read as unsigned, so a time value past 0x7FFFFFFF stays a later date instead of
            // turning into one before 1970.
            const std::time_t at = static_cast<uint32_t>(Number(account, &IKVBUser::get_ShedTime3));
            std::tm local{};
            char text[8] = "?";
            if (localtime_r(&at, &local))
                std::strftime(text, sizeof text, "%H:%M", &local);
            return std::string("daily at ") + text;
        }
        if (flags & kKVBAccountCheckManually)
            return "manually";
    }
    const LONG interval = Number(account, &IKVBUser::get_ShedTime1);
    // A step of seconds answers non-zero; at 0 the interval is taken as plain minutes.
    if (const int seconds = KVBSchedulerStepSeconds(interval))
        return "every " + std::to_string(seconds) + " seconds";
    return "every " + std::to_string(interval) + (interval == 1 ? " minute" : " minutes");
}

namespace {

std::string Padded(std::string text, std::size_t width) {
    // Never shortens: a text longer than width stays whole.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

std::string KeysText(std::span<const AccountKey> keys) {
    std::string text;
    for (const AccountKey& key : keys) {
        text += (text.empty() ? "" : ", ") + std::string(key.name);
        if (key.number)
            text += " (" + std::to_string(key.min) + " to " + std::to_string(key.max) + ")";
    }
    return text;
}

void AddBits(std::string& text, std::span<const AccountFlagBit> bits) {
    for (const AccountFlagBit& bit : bits)
        text += "    " + Padded(Hex(bit.bit), 9) + bit.meaning + "\n";
}

} // namespace

std::string AccountSettingsHelp() {
    constexpr std::size_t kWidth = 16;
    std::string text = "PROPERTY=VALUE, the name in any case, a number decimal or 0x hexadecimal:\n";
    for (const TextProperty& property : kTextProperties)
        text += "  " + Padded(property.name, kWidth) + property.help + "\n";
    for (const NumberProperty& property : kNumberProperties) {
        std::string range;
        // Rows whose min is kSmallest, Flags and ShedTime3, show no range; Port shows "1 to 65535:
        // ".
        if (property.min != kSmallest)
            range = property.max == kLargest
                        ? std::to_string(property.min) + " or more: "
                        : std::to_string(property.min) + " to " + std::to_string(property.max) + ": ";
        text += "  " + Padded(property.name, kWidth) + range + property.help + "\n";
    }
    text += "Flags=N sets the whole word: every bit not in N is cleared, the schedule's among them.\n"
            "Keys and Flags bits of every kind:\n  " +
            KeysText(SharedAccountKeys()) + "\n";
    AddBits(text, SharedAccountFlagBits());
    for (const AccountKindSettings& kind : AccountKindSettingsTable()) {
        text += std::string(kind.shortName) + ":\n  " + KeysText(kind.keys) + "\n";
        AddBits(text, kind.bits);
    }
    text += "A new account has Flags 0x20 (checked manually) with only new messages processed (0x200 set, "
            "but clear for pop3), Port 110 (imap: 143) and Timeout 30000.\n"
            "IMAPFolder=NAME without CheckFolder sets CheckFolder=1: only then is the folder read.\n";
    return text;
}

} // namespace vlm::host
