/*
 * Looks up a file name's content type in the registry, and fills the registry from a mime.types
 * file. Registration parses the file into pairs and hands them over as one batch of registry
 * strings. Lookup reads the same "Content Type" value under the extension's key, so both sides
 * must agree on the leading dot and the value name.
 */
#include "vortane/ExtensionContentTypes.h"

#include "platform/win32/Registry.h"

#include <fstream>
#include <sstream>

namespace {

constexpr DWORD kValueRoom = 261;

// Whether the text can name a key of its own: no "\" (which would step into a subkey) and no
// control byte.
bool IsKeyName(std::string_view name) {
    for (char c : name)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

std::string KVBExtensionContentType(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    // The dot stays in: "a.tar.gz" gives the key ".gz". The copy supplies the terminating zero
    // that the registry call needs.
    const std::string extension(name.substr(dot));
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, extension.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char value[kValueRoom];
    DWORD size = kValueRoom;
    DWORD type = REG_NONE;
    // A value larger than the buffer makes the query fail, so it counts as no content type rather
    // than being cut short.
    const LONG result =
        RegQueryValueExA(key, "Content Type", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    // The size may include the stored terminator, or the text may lack one; cutting at the first
    // zero byte handles both.
    const std::string_view text(value, size);
    return std::string(text.substr(0, text.find('\0')));
}

namespace vlm {

std::vector<std::pair<std::string, std::string>> ReadMimeTypes(std::istream& file) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::string line; std::getline(file, line);) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string type;
        if (!(words >> type))
            continue;
        // "image/jpeg jpeg jpg" gives (".jpeg", "image/jpeg") and (".jpg", "image/jpeg"); a type
        // without extensions gives nothing.
        for (std::string extension; words >> extension;)
            if (IsKeyName(extension))
                pairs.emplace_back("." + extension, type);
    }
    return pairs;
}

} // namespace vlm

HRESULT KVBRegisterExtensionContentTypes(const char* path) {
    std::ifstream file(path);
    if (!file)
        return S_OK;
    std::vector<vlm::RegistryString> values;
    for (auto& [extension, type] : vlm::ReadMimeTypes(file))
        values.push_back({std::move(extension), "Content Type", std::move(type)});
    return vlm::SetMissingRegistryStrings(HKEY_CLASSES_ROOT, values) == ERROR_SUCCESS ? S_OK
                                                                                      : SELFREG_E_CLASS;
}
