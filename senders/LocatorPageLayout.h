// What a locator driver's page (LocatorConfig.h) shows: its fields with their settings and control ids,
// its slider, its help topic and home page; and the sheet that shows it.
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "framework/layers/VariableSupport.h"

#include <vector>

struct KVBLocatorPageField {
    const char* setting;
    const char* label;
    int editId;
    int buttonId;
};

struct KVBLocatorPageLayout {
    int dialogId;
    const char* helpPage; // "html/ExternalFNX.htm"
    int iconId;
    // The input variable's field first, then the outputs in reading order.
    std::vector<KVBLocatorPageField> fields;
    int sliderId;
    int sliderTextId;
    const char* homePage;
};

// The sheet titled title with the page over descriptor: after OK each field's variable group follows
// its new name (RenameVariableGroup) and the page's settings are stored; *flags 1 after OK, else 0.
HRESULT KVBConfigureLocator(const KVBLocatorPageLayout& layout, const char* title, IKVBComponent* descriptor,
                            IKVBVariableSupport& variables, IUnknown* context, LONG* flags);
