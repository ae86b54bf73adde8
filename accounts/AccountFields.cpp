/*
 * Keeps one mail account's settings and converts them to and from the forms in which they are
 * saved. Three property maps share one order and differ in the password, dialup and UID entries,
 * which go either to the account's own interface or to its store interface. The store part holds
 * no settings itself; it works on the fields object it refers to. Sealed passwords leave through
 * SealedRecord and come in through TakeSealedRecord, and the two share unopened_, the record that
 * could not be opened.
 */
#include "accounts/AccountFields.h"

#include "framework/holders/BSTRArray.h"
#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/persistence/PropertyArray.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/BstrText.h"
#include "platform/com/SafeArray.h"
#include "platform/seal/PasswordSeal.h"
#include "platform/win32/CodePage.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
using vlm::PropertyMapEntry;

// The id counts within IKVBUser, and in Stored within IKVBAccountStore, so equal numbers differ in
// meaning: 3 is the password here and the UID lines there.
constexpr PropertyMapEntry Field(const OLECHAR* name, DISPID id) {
    return vlm::PropEntryEx(name, id, CLSID_NULL, IKVBUser::iid);
}
constexpr PropertyMapEntry Stored(const OLECHAR* name, DISPID id) {
    return vlm::PropEntryEx(name, id, CLSID_NULL, IKVBAccountStore::iid);
}

// The entries in which the maps differ. An end entry as extra closes the map one place early,
// which lets all maps share one array size.
struct StoredForms {
    PropertyMapEntry password;
    PropertyMapEntry dialup;
    PropertyMapEntry uids;
    PropertyMapEntry extra;
};

// The sixteen stored properties in stream order, three of them in the given forms, then extra and the
// end.
constexpr std::array<PropertyMapEntry, 18> MapOf(const StoredForms& forms) {
    // The three given forms stand at places 3, 9 and 15, where IKVBUser has its own ids for the
    // same settings.
    return {Field(u"Name", 1),
            Field(u"Account", 2),
            forms.password,
            Field(u"Server", 4),
            Field(u"Port", 5),
            Field(u"LastChecked", 6),
            Field(u"ProcessedCount", 7),
            Field(u"Flags", 8),
            forms.dialup,
            Field(u"Timeout", 10),
            Field(u"Retry", 11),
            Field(u"ShedTime1", 12),
            Field(u"ShedTime2", 13),
            Field(u"ShedTime3", 14),
            forms.uids,
            Field(u"CustomProperties", 16),
            forms.extra,
            vlm::PropMapEnd()};
}

constexpr auto kStreamMap =
    MapOf({Stored(u"Password", 1), Field(u"Dialup", 9), Field(u"UIDs", 15), vlm::PropMapEnd()});
constexpr auto kTextMap =
    MapOf({Stored(u"SealedPassword", 2), Stored(u"Dialup", 4), Stored(u"UIDs", 3), vlm::PropMapEnd()});
// The extra place holds a real entry here, so a plain password is also accepted and goes through
// put_Password.
constexpr auto kTextLoadMap =
    MapOf({Stored(u"SealedPassword", 2), Stored(u"Dialup", 4), Stored(u"UIDs", 3), Field(u"Password", 3)});

// The nonempty lines of text, LF or CR LF ending each.
std::vector<std::u16string_view> LinesOf(BSTR text) {
    // The views point into text, so they are valid only while that BSTR lives. For example "a", CR
    // LF, LF, "b" gives the two lines "a" and "b".
    std::vector<std::u16string_view> lines;
    std::u16string_view rest = text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
    while (!rest.empty()) {
        // Without a further LF, find gives npos and the minimum becomes the rest's size, so an
        // unended last line is still taken.
        const std::size_t end = std::min(rest.find(u'\n'), rest.size());
        std::u16string_view line = rest.substr(0, end);
        if (line.ends_with(u'\r'))
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
        // Skips the LF too; the minimum keeps the last line from removing more than is left, which
        // is undefined for a view.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return lines;
}

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}
} // namespace

LONG KVBStandardTimeOf2000() {
    std::tm midnight{};
    // tm_year counts from 1900, and the zeroed tm_mon is January; tm_mday counts from 1 and so has
    // to be set.
    midnight.tm_year = 100;
    midnight.tm_mday = 1;
    midnight.tm_isdst = 0; // standard time, also where January has summer time
    return static_cast<LONG>(std::mktime(&midnight));
}

const vlm::PropertyMapEntry* KVBAccountStreamMap() {
    return kStreamMap.data();
}
const vlm::PropertyMapEntry* KVBAccountTextMap() {
    return kTextMap.data();
}
const vlm::PropertyMapEntry* KVBAccountTextLoadMap() {
    return kTextLoadMap.data();
}

// The value depends on the local time zone, so it is computed here and not in the class: one hour
// ahead of UTC gives 946684800 - 3600 = 946681200.
CKVBAccountFields::CKVBAccountFields() : shedTime3_(KVBStandardTimeOf2000()) {}

// The body runs before the members are destroyed, so the characters are overwritten while the BSTR
// is still allocated.
CKVBAccountFields::~CKVBAccountFields() {
    WipePassword();
}

HRESULT CKVBAccountFields::CreateArrays() {
    // This result is not looked at, so an account can live with a null uids_; the UID methods test
    // for that.
    KVBCreateInstance(CLSID_KVBBSTRArray, IKVBBSTRArray::iid,
                      reinterpret_cast<void**>(uids_.ReleaseAndGetAddressOf()));
    return KVBCreateInstance(CLSID_KVBPropertyArray, IKVBPropertyArray::iid,
                             reinterpret_cast<void**>(customProperties_.ReleaseAndGetAddressOf()));
}

// Copying by byte length keeps embedded NULs. The caller owns the copy.
HRESULT CKVBAccountFields::GetText(const vlm::Bstr& field, BSTR* value) {
    if (!value)
        return S_OK;
    *value = field.Get() ? SysAllocStringByteLen(reinterpret_cast<const char*>(field.Get()),
                                                 SysStringByteLen(field.Get()))
                         : nullptr;
    return S_OK;
}

HRESULT CKVBAccountFields::PutText(vlm::Bstr& field, BSTR value) {
    // Storing the field's own BSTR again would cut it at its first NUL, so it is left alone.
    if (value == field.Get())
        return S_OK;
    vlm::Bstr copy = value ? vlm::Bstr(static_cast<const OLECHAR*>(value)) : vlm::Bstr();
    // Checked before the field is assigned, so a failed allocation leaves the old text in place.
    if (value && !copy.Get())
        return E_OUTOFMEMORY;
    field = std::move(copy);
    return S_OK;
}

HRESULT CKVBAccountFields::GetNumber(LONG field, LONG* value) {
    if (!value)
        return E_POINTER;
    *value = field;
    return S_OK;
}

// No range is checked, so code that reads these numbers has to cope with any LONG.
HRESULT CKVBAccountFields::PutNumber(LONG& field, LONG value) {
    field = value;
    return S_OK;
}

HRESULT CKVBAccountFields::put_Password(BSTR value) {
    // This test must precede the wipe, which would otherwise zero the very text to be stored.
    if (value == password_.Get())
        return S_OK;
    WipePassword();
    // From here on SealedRecord seals the new password instead of giving back the kept record.
    unopened_.clear();
    return PutText(password_, value);
}

// Zeroes the characters in place but leaves the BSTR's length as it was, so callers replace or
// destroy the field afterwards. sodium_memzero is used because a plain memset before a release may
// be optimized away.
void CKVBAccountFields::WipePassword() {
    if (password_.Get())
        sodium_memzero(password_.Get(), SysStringByteLen(password_.Get()));
}

// The temporary pointer adds a reference and Detach hands it to the caller, who must release it.
// The array itself is shared, not copied.
HRESULT CKVBAccountFields::get_UIDs(IKVBBSTRArray** value) {
    if (value && uids_)
        *value = ComPtr<IKVBBSTRArray>(uids_).Detach();
    return S_OK;
}

HRESULT CKVBAccountFields::put_UIDs(IKVBBSTRArray* value) {
    uids_ = value;
    return S_OK;
}

HRESULT CKVBAccountFields::get_CustomProperties(IKVBPropertyArray** value) {
    if (value && customProperties_)
        *value = ComPtr<IKVBPropertyArray>(customProperties_).Detach();
    return S_OK;
}

HRESULT CKVBAccountFields::put_CustomProperties(IKVBPropertyArray* value) {
    customProperties_ = value;
    return S_OK;
}

HRESULT CKVBAccountFields::SealedRecord(std::vector<uint8_t>& sealed) {
    // Must come before the test for an empty password: the password is empty while a kept record
    // exists, and an empty record would be saved over it.
    if (!unopened_.empty()) {
        sealed = unopened_;
        return S_OK;
    }
    sealed.clear();
    // An empty password becomes a record of no bytes, which TakeSealedRecord reads back without
    // trying to open it.
    if (password_.Empty())
        return S_OK;
    if (std::string problem = vlm::accounts::SealPassword(password_.View(), sealed); !problem.empty()) {
        LogProblem("the password cannot be sealed: " + problem);
        return E_FAIL;
    }
    return S_OK;
}

void CKVBAccountFields::TakeSealedRecord(std::span<const uint8_t> sealed) {
    std::u16string password;
    std::string problem;
    if (!sealed.empty())
        problem = vlm::accounts::OpenPassword(sealed, password);
    WipePassword();
    password_ = vlm::Bstr(password);
    // The field has its own copy, so this local one is zeroed before its memory is released.
    sodium_memzero(password.data(), password.size() * sizeof(char16_t));
    unopened_.clear();
    if (problem.empty())
        return;
    // The span belongs to the caller and may end with the call, so the bytes are copied.
    unopened_.assign(sealed.begin(), sealed.end());
    LogProblem("the password cannot be opened, so it is empty and kept sealed as it was: " + problem);
}

void CKVBAccountFields::LogProblem(const std::string& problem) {
    const std::string line = "account " + vlm::WideToAnsi(name_.View()) + ": " + problem;
    std::fprintf(stderr, "velmora: %s\n", line.c_str());
    KVBLogMessage(nullptr, vlm::Bstr(u"Account").Get(), KVBBstrText(line).Get(), kKVBLogError);
}

HRESULT CKVBAccountStorePart::get_Record(VARIANT* record) {
    if (!record)
        return E_POINTER;
    std::vector<uint8_t> sealed;
    if (HRESULT hr = fields_.SealedRecord(sealed); FAILED(hr))
        return hr;
    // A record of 40 bytes gets the bounds 0 to 39; an empty password gives an array without
    // elements, not an empty VARIANT.
    SAFEARRAY* array = vlm::SafeArrayCreateVectorUnfilled(VT_UI1, 0, static_cast<ULONG>(sealed.size()));
    if (!array)
        return E_OUTOFMEMORY;
    void* data = nullptr;
    if (!sealed.empty() && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        std::memcpy(data, sealed.data(), sealed.size());
        SafeArrayUnaccessData(array);
    }
    // VariantInit frees nothing, so the caller must pass a VARIANT that owns nothing. The array
    // then belongs to the caller.
    VariantInit(record);
    record->vt = VT_ARRAY | VT_UI1;
    record->parray = array;
    return S_OK;
}

HRESULT CKVBAccountStorePart::put_Record(VARIANT record) {
    // A string is taken as a plain, unsealed password.
    if (record.vt == VT_BSTR)
        return fields_.put_Password(record.bstrVal);
    if (record.vt != (VT_ARRAY | VT_UI1) || !record.parray || SafeArrayGetDim(record.parray) != 1)
        return E_FAIL;
    LONG lower = 0;
    // With these starting bounds the count upper - lower + 1 is 0 unless the calls below change
    // them; bounds 0 to 39 give 40.
    LONG upper = -1;
    SafeArrayGetLBound(record.parray, 1, &lower);
    SafeArrayGetUBound(record.parray, 1, &upper);
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(record.parray, &data)))
        return E_FAIL;
    // The bytes may be read only until SafeArrayUnaccessData. A record that does not open still
    // ends in S_OK, so it does not fail the caller's load.
    fields_.TakeSealedRecord(
        {static_cast<const uint8_t*>(data), static_cast<std::size_t>(upper - lower + 1)});
    SafeArrayUnaccessData(record.parray);
    return S_OK;
}

HRESULT CKVBAccountStorePart::get_SealedText(BSTR* text) {
    if (!text)
        return E_POINTER;
    std::vector<uint8_t> sealed;
    if (HRESULT hr = fields_.SealedRecord(sealed); FAILED(hr))
        return hr;
    std::u16string hex;
    // Two lowercase digits for each byte, high half first: 63 becomes "3f".
    hex.reserve(sealed.size() * 2);
    for (uint8_t byte : sealed) {
        hex += static_cast<char16_t>(kHexDigits[byte >> 4]);
        hex += static_cast<char16_t>(kHexDigits[byte & 0xF]);
    }
    *text = SysAllocStringLen(hex.data(), static_cast<UINT>(hex.size()));
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKVBAccountStorePart::put_SealedText(BSTR text) {
    const std::u16string_view hex =
        text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
    if (hex.size() % 2 != 0)
        return E_FAIL;
    // Decoded in full before the account is touched, so malformed text leaves both the password
    // and a kept record unchanged.
    std::vector<uint8_t> sealed(hex.size() / 2);
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return E_FAIL;
        // For "3F", high is 3 and low is 15, giving 48 + 15 = 63.
        sealed[i] = static_cast<uint8_t>(high << 4 | low);
    }
    fields_.TakeSealedRecord(sealed);
    return S_OK;
}

HRESULT CKVBAccountStorePart::get_UidLines(BSTR* text) {
    if (!text)
        return E_POINTER;
    std::u16string lines;
    ComPtr<IKVBBSTRArray> uids;
    fields_.get_UIDs(uids.ReleaseAndGetAddressOf());
    // Stays 0 without an array, so the result is then an empty string.
    LONG size = 0;
    if (uids)
        uids->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        vlm::Bstr uid;
        uids->get_Item(i, uid.ReleaseAndGetAddressOf());
        lines.append(uid.View());
        lines += u'\n';
    }
    *text = SysAllocStringLen(lines.data(), static_cast<UINT>(lines.size()));
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKVBAccountStorePart::put_UidLines(BSTR text) {
    ComPtr<IKVBBSTRArray> uids;
    fields_.get_UIDs(uids.ReleaseAndGetAddressOf());
    if (!uids)
        return E_FAIL;
    // Fills the array the account already has, so others holding it see the change; without Clear
    // the lines would be added to the old ones.
    uids->Clear();
    for (std::u16string_view line : LinesOf(text))
        if (HRESULT hr = uids->put_Item(vlm::Bstr(line).Get(), nullptr); FAILED(hr))
            return hr;
    return S_OK;
}

HRESULT CKVBAccountStorePart::get_DialupLines(BSTR* text) {
    return fields_.get_Dialup(text);
}

HRESULT CKVBAccountStorePart::put_DialupLines(BSTR text) {
    // Rebuilds the text with one LF after each nonempty line, so CR LF and blank lines do not
    // reach the stored value.
    std::u16string entries;
    for (std::u16string_view line : LinesOf(text)) {
        entries.append(line);
        entries += u'\n';
    }
    return fields_.put_Dialup(vlm::Bstr(entries).Get());
}
