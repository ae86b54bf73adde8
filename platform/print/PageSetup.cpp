/*
 * Fills a PageSetup from the user's registry key, starting from the struct's defaults and
 * overwriting a field only when its value is present and usable. One text reader fetches the
 * REG_SZ values; the margin and yes/no readers build on it and write through a reference, so a
 * rejected value simply leaves the default in place.
 */
#include "platform/print/PageSetup.h"

#include "platform/win32/Registry.h"

#include <cstdlib>
#include <optional>
#include <strings.h>

namespace vlm::print {
namespace {

// Longer texts are no page-setup values a dialog writes; they are read as missing.
constexpr DWORD kPageSetupValueBytes = 1024;

std::optional<std::string> PageSetupText(HKEY key, const char* name) {
    char data[kPageSetupValueBytes];
    // One byte is held back so that the terminator written at data[size] stays inside the buffer
    // even when the value fills it.
    DWORD size = sizeof data - 1;
    DWORD type = REG_NONE;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    data[size] = '\0';
    return std::string(data);
}

void ReadMargin(HKEY key, const char* name, double& margin) {
    const std::optional<std::string> text = PageSetupText(key, name);
    if (!text || text->empty())
        return;
    char* end = nullptr;
    const double inches = std::strtod(text->c_str(), &end);
    // The number must run to the end of the text, so "1in" is rejected; NaN fails both comparisons
    // and is rejected too.
    if (*end == '\0' && inches >= 0.0 && inches <= kMaxPageMarginInches)
        margin = inches;
}

void ReadYesNo(HKEY key, const char* name, bool& flag) {
    if (const std::optional<std::string> text = PageSetupText(key, name)) {
        if (strcasecmp(text->c_str(), "yes") == 0)
            flag = true;
        else if (strcasecmp(text->c_str(), "no") == 0)
            flag = false;
    }
}

bool SafeFontDeclarations(const std::string& font) {
    return font.find_first_of("{}<>@\\\"'") == std::string::npos;
}

} // namespace

PageSetup ReadPageSetup() {
    PageSetup setup;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kPageSetupKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return setup;
    ReadMargin(key, "margin_top", setup.marginTop);
    ReadMargin(key, "margin_bottom", setup.marginBottom);
    ReadMargin(key, "margin_left", setup.marginLeft);
    ReadMargin(key, "margin_right", setup.marginRight);
    // An empty text counts as a value here: it replaces the default and leaves the header blank,
    // unlike an empty margin, which is ignored.
    if (std::optional<std::string> header = PageSetupText(key, "header"))
        setup.header = std::move(*header);
    if (std::optional<std::string> footer = PageSetupText(key, "footer"))
        setup.footer = std::move(*footer);
    ReadYesNo(key, "Print_Background", setup.printBackground);
    if (std::optional<std::string> font = PageSetupText(key, "font"); font && SafeFontDeclarations(*font))
        setup.font = std::move(*font);
    RegCloseKey(key);
    return setup;
}

} // namespace vlm::print
