// CKVBAccountFilter (coclass KVBAccountFilter, "Account Filter"): the rule applies only to messages
// that came in through the account named by the descriptor's String. The fragment
// "Retval = K.Check($_vlm_globals,message.Account);" hands the message's account name to the filter
// layer's text check; with the default Flags 8 (the account's field number, no search bits) that
// is a substring test without case, so "Work" also hits "Homework", and a new filter (String empty)
// hits every message. Search bits that the component text brings are followed as for every filter.
//
// Configure shows the "Account Filter" sheet (no descriptor, no context, not resizable) with the
// page of AccountFilterConfigDialog.h; after OK the chosen name becomes String and *flags 1,
// otherwise *flags 0 and nothing changes. Without a descriptor it does nothing.
#pragma once

#include "filters/LineFilterImpl.h"
#include "framework/layers/CommandIds.h"

inline constexpr CLSID CLSID_KVBAccountFilter = MakeGuid("4956DDD7-2A7A-4DDB-A27C-7EC6F16F2B1B");

inline constexpr KVBComponentRegistration KVBAccountFilterRegistration{"Components.KVBAccountFilter.1",
                                                                       "Components.KVBAccountFilter",
                                                                       "KVBAccountFilter Class",
                                                                       KVBCategoryFilters,
                                                                       "AccountFilter",
                                                                       false};

class CKVBAccountFilter final
    : public CKVBFilterImpl<CKVBAccountFilter, CLSID_KVBAccountFilter, kKVBFilterIcon,
                            KVBCommandId(KVBCommandGroup::Filters, 7), KVBAccountFilterRegistration> {
public:
    static constexpr const char* helpPage = "AccountFilter";
    // The account's field number, the default Flags.
    static constexpr LONG kFieldNumber = 8;

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // The mask is not used. PutItemInfo's result; E_POINTER without an engine.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Configure(IUnknown* context, LONG* flags) override;
};
