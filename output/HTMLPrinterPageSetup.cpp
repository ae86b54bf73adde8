/*
 * Moves page-setup values between the component's custom properties, a map in memory and the
 * user's registry key. One pair of functions reads and writes the properties, another the key.
 * KVBPageSetupSwap builds on the second pair: its constructor records what the key held and which
 * keys it had to create, and Restore works from those records. No destructor does this, so the
 * code that makes a swap must call Restore itself.
 */
#include "output/HTMLPrinterPageSetup.h"

#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/print/PageSetup.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// The buffers the page-setup key is read with; a longer name or text ends the reading.
constexpr DWORD kPageSetupBufferBytes = 261;
// The registry's longest value name, with its terminator.
constexpr DWORD kRegistryMaxValueName = 16384;

// The pattern must hold a single %d: "Parameter%dName" with 3 gives "Parameter3Name".
std::string PageSetupKeyName(const char* pattern, LONG k) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, static_cast<int>(k));
    return name;
}

// A property that holds something other than a string reads as empty text.
std::string PageSetupPropertyText(IKVBPropertyArray* properties, const std::string& name) {
    vlm::Variant value(std::u16string_view(u""));
    get_CustomProperty(properties, name.c_str(), value.Get());
    return value.Type() == VT_BSTR ? vlm::WideToAnsi(value.Get()->bstrVal) : std::string();
}

// "Parameter" digits "Name" or "Value".
bool IsPageSetupParameterName(const std::string& name) {
    constexpr std::string_view prefix = "Parameter";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::size_t at = prefix.size();
    const std::size_t digits = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9')
        ++at;
    // At least one digit is required: "ParameterName" is refused, "Parameter12Value" is accepted,
    // and "Parameter12ValueX" fails on the rest below.
    if (at == digits)
        return false;
    const std::string rest = name.substr(at);
    return rest == "Name" || rest == "Value";
}

HKEY OpenPageSetupKey(REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, vlm::print::kPageSetupKey, 0, access, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

// Every value name the key holds, whatever its type or length.
std::set<std::string, KVBNoCaseLess> PageSetupValueNames() {
    std::set<std::string, KVBNoCaseLess> names;
    HKEY key = OpenPageSetupKey(KEY_READ);
    if (!key)
        return names;
    for (DWORD index = 0;; ++index) {
        char name[kRegistryMaxValueName];
        // Set anew on each turn, since the call takes the buffer size here and overwrites it with
        // the length of the name.
        DWORD nameLength = sizeof name;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace(name, nameLength);
    }
    RegCloseKey(key);
    return names;
}

// Creates the page-setup key and each missing key above it; answers those it created, the deepest first.
std::vector<std::string> CreatePageSetupKeys() {
    std::vector<std::string> created;
    const std::string path = vlm::print::kPageSetupKey;
    // Walks the path from the top: A\B\C yields A, then A\B, then A\B\C. On the last turn find
    // answers npos, which makes substr take the whole path and also ends the loop.
    for (std::size_t end = 0; end != std::string::npos;) {
        end = path.find('\\', end + 1);
        const std::string key = path.substr(0, end);
        HKEY handle = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &handle,
                            &disposition) != ERROR_SUCCESS)
            break;
        RegCloseKey(handle);
        // New keys go to the front so that children come before their parents: RegDeleteKeyA
        // refuses a key that still has subkeys.
        if (disposition == REG_CREATED_NEW_KEY)
            created.insert(created.begin(), key);
    }
    return created;
}

} // namespace

bool KVBNoCaseLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

KVBPageSetupMap KVBReadPageSetupParameters(IKVBPropertyArray* properties) {
    KVBPageSetupMap map;
    if (!properties)
        return map;
    vlm::Variant count(static_cast<LONG>(0));
    get_CustomProperty(properties, "ParametersCount", count.Get());
    LONG n = 0;
    // A count of another type leaves n at 0. A stored 300 is read as 256, and a negative count
    // skips the loop.
    if (count.Type() == VT_I4)
        n = std::min(count.Get()->lVal, kKVBMaxPageSetupParameters);
    for (LONG k = 1; k <= n; ++k)
        map[PageSetupPropertyText(properties, PageSetupKeyName("Parameter%dName", k))] =
            PageSetupPropertyText(properties, PageSetupKeyName("Parameter%dValue", k));
    return map;
}

void KVBWritePageSetupParameters(IKVBPropertyArray* properties, const KVBPageSetupMap& map) {
    if (!properties)
        return;
    LONG size = 0;
    properties->get_Size(&size);
    // Names are gathered first and removed afterwards, so that removals do not disturb the walk by
    // index.
    std::vector<std::string> stale;
    for (LONG i = 0; i < size; ++i) {
        vlm::Bstr name;
        if (SUCCEEDED(properties->get_ItemName(i, name.ReleaseAndGetAddressOf())) && name.Get()) {
            const std::string text = vlm::WideToAnsi(name.Get());
            if (text == "ParametersCount" || IsPageSetupParameterName(text))
                stale.push_back(text);
        }
    }
    for (const std::string& name : stale)
        properties->RemoveItemByName(KVBBstrText(name).Get());

    vlm::Variant count(static_cast<LONG>(map.size()));
    put_CustomProperty(properties, "ParametersCount", count.Get());
    // A map of A=1 and B=2 gives ParametersCount 2, Parameter1Name A, Parameter1Value 1,
    // Parameter2Name B and Parameter2Value 2.
    LONG k = 1;
    for (const auto& [name, text] : map) {
        vlm::Variant nameValue(std::u16string_view(vlm::AnsiToWide(name)));
        vlm::Variant textValue(std::u16string_view(vlm::AnsiToWide(text)));
        put_CustomProperty(properties, PageSetupKeyName("Parameter%dName", k).c_str(), nameValue.Get());
        put_CustomProperty(properties, PageSetupKeyName("Parameter%dValue", k).c_str(), textValue.Get());
        ++k;
    }
}

void KVBReadPageSetupKey(KVBPageSetupMap& map) {
    HKEY key = OpenPageSetupKey(KEY_READ);
    if (!key)
        return;
    for (DWORD index = 0;; ++index) {
        char name[kPageSetupBufferBytes];
        BYTE data[kPageSetupBufferBytes];
        DWORD nameLength = sizeof name;
        DWORD dataSize = sizeof data;
        DWORD type = REG_NONE;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        const char* text = reinterpret_cast<const char*>(data);
        // Registry text may lack its terminator, so the text ends at the first zero byte or at
        // dataSize, whichever comes first.
        map[std::string(name, nameLength)] = std::string(text, strnlen(text, dataSize));
    }
    RegCloseKey(key);
}

void KVBWritePageSetupKey(const KVBPageSetupMap& map) {
    HKEY key = OpenPageSetupKey(KEY_SET_VALUE);
    if (!key)
        return;
    // The size passed counts the terminator: the text "0.75" is written as 5 bytes.
    for (const auto& [name, text] : map)
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

// Names and texts must be recorded before anything is created or written, or the swap's own values
// would pass for the user's. held_ takes every name, while saved_ takes just the strings that fit
// the buffers; a value missing from saved_ is thus still known as the user's and is not deleted by
// Restore.
KVBPageSetupSwap::KVBPageSetupSwap(const KVBPageSetupMap& values) : held_(PageSetupValueNames()) {
    KVBReadPageSetupKey(saved_);
    created_ = CreatePageSetupKeys();
    KVBWritePageSetupKey(values);
}

void KVBPageSetupSwap::Restore(KVBPageSetupMap& values) {
    // Read before the saved values go back, which would overwrite what was chosen meanwhile.
    KVBReadPageSetupKey(values);
    // If any key had to be created, the page-setup key at the end of the path did not exist
    // before. There are then no saved values to write back, and deleting the created keys is
    // enough.
    if (!created_.empty()) {
        // Whatever was written into a key of the swap's own goes with it.
        for (const std::string& key : created_)
            RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
        return;
    }
    KVBWritePageSetupKey(saved_);
    // With held names a and b and present names a, B and c, only c is removed, because B matches b
    // without regard to case.
    std::vector<std::string> added;
    for (const std::string& name : PageSetupValueNames())
        if (!held_.count(name))
            added.push_back(name);
    if (added.empty())
        return;
    if (HKEY key = OpenPageSetupKey(KEY_SET_VALUE)) {
        for (const std::string& name : added)
            RegDeleteValueA(key, name.c_str());
        RegCloseKey(key);
    }
}
