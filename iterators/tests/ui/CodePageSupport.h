// The "Default Encoding:" list in the modifier sheet tests: the registry's default code page, and the
// code page of the list's selection.
#pragma once

#include "framework/registration/RegistryAccess.h"
#include "iterators/tests/ui/ModifierSheetSupport.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"

#include <optional>
#include <string>

namespace modifier_sheets {

inline const std::string kOptionsKey = std::string(KVB_PRODUCT_KEY) + "\\Options";

// Sets "DefaultCodePage" under the product's Options key, or removes it (nullopt).
inline void SetDefaultCodePage(std::optional<LONG> codePage) {
    if (codePage) {
        ASSERT_TRUE(KVBSetRegistryLong(kOptionsKey.c_str(), "DefaultCodePage", *codePage));
        return;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOptionsKey.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, "DefaultCodePage");
    RegCloseKey(key);
}

// The code page of the selected item, -1 when nothing is selected.
inline LONG SelectedCodePage(QWidget& window, int id) {
    auto* list = Control<QComboBox>(window, id);
    const int index = list->currentIndex();
    return index < 0 ? -1 : static_cast<LONG>(list->itemData(index).toULongLong());
}

// Selects the item of codePage, as the user would.
inline void SelectCodePage(QWidget& window, int id, LONG codePage) {
    const std::vector<LONG> pages = ItemData(window, id);
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i] == codePage) {
            Select(window, id, static_cast<int>(i));
            return;
        }
    ADD_FAILURE() << codePage << " is not listed";
}

} // namespace modifier_sheets
