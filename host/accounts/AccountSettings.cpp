#include "host/accounts/AccountSettings.h"

#include "accounts/AccountFlags.h"
#include "accounts/AccountKinds.h"
#include "framework/interfaces/AccountSetting.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/text/SchedulerStep.h"
#include "platform/com/Persist.h"
#include "platform/com/VariantHolder.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/win32/CodePage.h"

#include <charconv>
#include <ctime>

namespace vlm::host {

namespace {

struct TextProperty {
    const char* name;
    HRESULT (IKVBUser::*put)(BSTR);
};
struct NumberProperty {
    const char* name;
    HRESULT (IKVBUser::*put)(LONG);
};

constexpr TextProperty kTextProperties[] = {
    {"Name", &IKVBUser::put_Name},
    {"Account", &IKVBUser::put_Account},
    {"Server", &IKVBUser::put_Server},
    {"Dialup", &IKVBUser::put_Dialup},
};
constexpr NumberProperty kNumberProperties[] = {
    {"Port", &IKVBUser::put_Port},
    {"LastChecked", &IKVBUser::put_LastChecked},
    {"ProcessedCount", &IKVBUser::put_ProcessedCount},
    {"Flags", &IKVBUser::put_Flags},
    {"Timeout", &IKVBUser::put_Timeout},
    {"Retry", &IKVBUser::put_Retry},
    {"ShedTime1", &IKVBUser::put_ShedTime1},
    {"ShedTime2", &IKVBUser::put_ShedTime2},
    {"ShedTime3", &IKVBUser::put_ShedTime3},
};
constexpr const char* kNotHere[] = {"Password", "UIDs", "CustomProperties", "LastScheduled"};
// The custom-property keys that the kinds' sheets keep as numbers.
constexpr const char* kNumberKeys[] = {"IsConnected",   "CheckFolder",     "CheckSubFolders", "CheckFile",
                                       "CheckDir",      "CheckCustomFile", "CheckCustomDir",  "LimitFlags",
                                       "LimitMessages", "LimitTime"};

// The custom property that holds a password: kept sealed, as the MAPI source opens it.
constexpr const char* kSealedKey = "ProfilePassword";

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20))
            return false;
    return true;
}

bool NamesPassword(std::string_view name) {
    constexpr std::string_view kWord = "password";
    for (std::size_t at = 0; at + kWord.size() <= name.size(); ++at)
        if (SameName(name.substr(at, kWord.size()), kWord))
            return true;
    return false;
}

bool ParseNumber(std::string_view text, LONG& value) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x') {
        base = 16;
        text.remove_prefix(2);
    }
    uint32_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return false;
    value = static_cast<LONG>(negative ? 0u - magnitude : magnitude);
    return true;
}

// Dialup's form: each entry followed by a line feed.
std::string DialupEntries(std::string_view list) {
    std::string entries;
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        if (comma > 0)
            entries.append(list.substr(0, comma)).append("\n");
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return entries;
}

std::string Text(IKVBUser* account, HRESULT (IKVBUser::*get)(BSTR*)) {
    Bstr text;
    (account->*get)(text.ReleaseAndGetAddressOf());
    return WideToAnsi(text.View());
}

LONG Number(IKVBUser* account, HRESULT (IKVBUser::*get)(LONG*)) {
    LONG value = 0;
    (account->*get)(&value);
    return value;
}

// A custom property's text, "" when the account lacks it.
std::string Custom(IKVBUser* account, const char* key) {
    return KVBPeekAccountText(account, key);
}

std::string ApplyCustom(IKVBUser* account, const std::string& key, std::string_view text) {
    ComPtr<IKVBPropertyArray> props;
    account->get_CustomProperties(props.ReleaseAndGetAddressOf());
    if (!props)
        return "the account has no custom properties";
    Variant held;
    VARTYPE type = VT_BSTR;
    if (SUCCEEDED(props->get_ItemByName(KVBBstrText(key).Get(), held.ReleaseAndGetAddressOf())) &&
        held.Type() != VT_EMPTY)
        type = held.Type() == VT_I4 ? VT_I4 : VT_BSTR;
    else
        for (const char* number : kNumberKeys)
            if (SameName(number, key))
                type = VT_I4;
    Variant value;
    if (type == VT_I4) {
        LONG number = 0;
        if (!ParseNumber(text, number))
            return key + " takes a number, not " + std::string(text);
        value = Variant(number);
    } else if (SameName(key, kSealedKey) && !text.empty()) {
        std::string sealed;
        if (std::string problem = vlm::accounts::SealPasswordText(text, sealed); !problem.empty())
            return "the profile password cannot be sealed: " + problem;
        value = Variant(std::u16string_view(AnsiToWide(sealed)));
    } else {
        value = Variant(std::u16string_view(AnsiToWide(text)));
    }
    put_CustomProperty(props.Get(), key.c_str(), value.Get());
    return {};
}

} // namespace

std::string ApplySetting(IKVBUser* account, std::string_view setting) {
    const std::size_t equals = setting.find('=');
    if (equals == std::string_view::npos || equals == 0)
        return "not PROPERTY=VALUE: " + std::string(setting);
    const std::string name(setting.substr(0, equals));
    const std::string_view text = setting.substr(equals + 1);
    // A name with blanks around it or another spelling of a password key would keep the password in
    // the clear as a custom property: every name that speaks of a password is refused.
    if (name.find_first_of(" \t") != std::string::npos)
        return "a property name holds no blanks: " + name;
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
        if (SameName(property.name, name)) {
            LONG number = 0;
            if (!ParseNumber(text, number))
                return name + " takes a number, not " + std::string(text);
            (account->*property.put)(number);
            return {};
        }
    return ApplyCustom(account, name, text);
}

std::string ApplyProfilePassword(IKVBUser* account, std::string_view password) {
    return ApplyCustom(account, kSealedKey, password);
}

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
        return (login.empty() ? "" : login + "@") + Text(account, &IKVBUser::get_Server) + ":" +
               std::to_string(Number(account, &IKVBUser::get_Port)) +
               (kind == "imap" && !Custom(account, "IMAPFolder").empty() ? "/" + Custom(account, "IMAPFolder")
                                                                         : "");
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
    return Custom(account, "ProfileName");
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
    if (const int seconds = KVBSchedulerStepSeconds(interval))
        return "every " + std::to_string(seconds) + " seconds";
    return "every " + std::to_string(interval) + (interval == 1 ? " minute" : " minutes");
}

} // namespace vlm::host
