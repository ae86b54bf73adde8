// CKVBCustomHeaderFilter (coclass KVBCustomHeaderFilter, "Header Field Filter"): the rule applies
// only to messages whose header field of the name kept in CustomString matches the search text of
// the descriptor's String, with the search bits of its Flags (6, a named header's field number,
// plus 0x40, 0x80, 0x100, 0x200) and the regular-expression word "RegexpFlags", through the filter
// layer's text check.
//
// The fragment is "Retval = K.Check($_vlm_globals,message.Header(N));", where N is the header name
// as a script string literal (KVBScriptStringLiteral), so a name holding quotes, backslashes or line
// ends still gives a script that compiles and asks the message for exactly that name.
//
// Configure shows the "Header Field Filter" sheet (with descriptor and context, for the variable
// menus) with the page of CustomHeaderFilterConfigDialog.h; after OK String, Flags, "RegexpFlags"
// and CustomString are written back in this order and *flags becomes 1, otherwise *flags 0 and
// nothing changes. Without a descriptor it does nothing.
#pragma once

#include "filters/LineFilterImpl.h"
#include "framework/layers/CommandIds.h"
#include "platform/com/ComError.h"

inline constexpr CLSID CLSID_KVBCustomHeaderFilter = MakeGuid("49DFD803-8A01-432A-9545-23BC818BAC00");

inline constexpr KVBComponentRegistration KVBCustomHeaderFilterRegistration{
    "Components.KVBCustomHeaderFilter.1",
    "Components.KVBCustomHeaderFilter",
    "KVBCustomHeaderFilter Class",
    KVBCategoryFilters,
    "HeaderFieldFilter",
    false};

class CKVBCustomHeaderFilter final
    : public CKVBFilterImpl<CKVBCustomHeaderFilter, CLSID_KVBCustomHeaderFilter, kKVBFilterIcon,
                            KVBCommandId(KVBCommandGroup::Filters, 3), KVBCustomHeaderFilterRegistration> {
public:
    static constexpr const char* helpPage = "CustomHeaderFilter";
    static constexpr vlm::ErrorSource errors{u"CustomHeaderFilter", IKVBUserInterface::iid};
    // A named header's field number, the default Flags.
    static constexpr LONG kFieldNumber = 6;

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // The mask is not used. PutItemInfo's result; E_POINTER without an engine.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Configure(IUnknown* context, LONG* flags) override;
};
