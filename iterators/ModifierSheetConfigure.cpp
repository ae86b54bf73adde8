/*
 * Carries settings between the COM objects and the page's plain fields, turning custom properties
 * into LONGs and BSTRs into ANSI strings and back.
 */
#include "iterators/ModifierSheetConfigure.h"
#include "framework/text/BstrText.h"

namespace vlm {

LONG ReadOptionWord(IKVBPropertyArray* properties, const char* name, LONG& word) {
    // Without properties this 0 is the value read, and the id is 0 too.
    Variant value(0);
    const LONG id = properties ? get_CustomProperty(properties, name, value.Get()) : 0;
    // A stored value that cannot become a long reads as 0.
    word = SUCCEEDED(value.ChangeType(VT_I4)) ? value->lVal : 0;
    return id;
}

std::string ModifierSetting(IKVBModifier* modifier, HRESULT (IKVBModifier::*get)(BSTR*)) {
    Bstr text;
    (modifier->*get)(text.ReleaseAndGetAddressOf());
    return WideToAnsi(text.View());
}

void PutModifierSetting(IKVBModifier* modifier, HRESULT (IKVBModifier::*put)(BSTR), const std::string& text) {
    (modifier->*put)(KVBBstrText(text).Get());
}

} // namespace vlm
