/*
 * Picks the code page an encoding list starts with, selects it and reads the choice back. A page
 * the list lacks leaves nothing selected, and reading back then yields the caller's fallback.
 */
#include "iterators/CodePageChoice.h"

#include "framework/registration/RegistryAccess.h"
#include "framework/ui/CodePageCombo.h"
#include "platform/win32/CodePage.h"

#include <string>

LONG KVBProposedCodePage(LONG stored) {
    if (stored != 0)
        return stored;
    const std::string options = std::string(KVB_PRODUCT_KEY) + "\\Options";
    LONG configured = 0;
    // A configured value of 0 counts as not set, just like a missing one, and falls through to the
    // system's code page.
    if (KVBGetRegistryLong(options.c_str(), "DefaultCodePage", configured) && configured != 0)
        return configured;
    return static_cast<LONG>(GetACP());
}

void KVBShowCodePages(vlm::ui::ComboBox& list, LONG codePage) {
    // The fill answers 0 for a code page it does not list, so the item is checked before selecting.
    const int index = KVBFillCodePageCombo(list, static_cast<UINT>(codePage));
    // The range test comes first, so an empty list is not asked for item data.
    const bool listed = index >= 0 && index < list.GetCount() &&
                        list.GetItemData(index) == static_cast<DWORD_PTR>(static_cast<UINT>(codePage));
    list.SetCurSel(listed ? index : vlm::ui::CB_ERR);
}

LONG KVBChosenCodePage(const vlm::ui::ComboBox& list, LONG fallback) {
    const int index = list.GetCurSel();
    return index >= 0 ? static_cast<LONG>(list.GetItemData(index)) : fallback;
}
