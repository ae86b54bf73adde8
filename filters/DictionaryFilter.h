// CKVBDictionaryFilter: a filter that tests one message field against a dictionary (Dictionary.h):
// typed lines, the file the first typed line names, or the static word set.
//
// Flags is the dictionary's settings word; bits 16 to 19 hold the field, which the script passes:
//   0 message.Subject, 2 SenderEmail, 3 SenderName, 4 RecipientEmail, 5 RecipientName,
//   6 message.Header("CustomString") (the name as an escaped string literal),
//   7 CustomString.value (the name of a script variable).
// A field without a value (1, 8 to 15, field 7 with a name that is not a script identifier) is
// passed as null, so the call compiles and never hits. GenerateScript also rebuilds the static
// word set, which Check only reads.
//
// Check: placeholders of String are filled from the global-variable array that the first argument
// answers (none: they expand to nothing), the dictionary is loaded (a file that cannot be read is
// logged to the debugger and always to the host's log, and matching goes on with no lines), matched
// and negated by CriterionNotMet. An expression line Boost gives up on is no hit and is logged once
// per rule-set run (RegexpLimitLog.h). With a debugger it writes "RenderTitle", "ScriptName", "Action",
// the match's lines, "Flags", "String", "Dictionary" (one entry of lines) and "Status".
//
// Apartment-threaded: no locking.
#pragma once

#include "filters/Dictionary.h"
#include "filters/LineFilterImpl.h"
#include "framework/layers/CommandIds.h"
#include "framework/layers/FilterImpl.h"

#include <string>

inline constexpr CLSID CLSID_KVBDictionaryFilter = MakeGuid("39B924E6-2C07-4DFC-A97E-B7AE082D4DB2");

inline constexpr KVBComponentRegistration KVBDictionaryFilterRegistration{"Components.KVBDictionaryFilter.1",
                                                                          "Components.KVBDictionaryFilter",
                                                                          "KVBDictionaryFilter Class",
                                                                          KVBCategoryFilters,
                                                                          "DictionaryFilter",
                                                                          false};

// The script's argument for the field in bits 16 to 19 of flags: "message.Subject", ...; "null" for a
// field without a value.
std::string KVBDictionaryFilterArgument(LONG flags, const std::string& customString);

class CKVBDictionaryFilter final
    : public CKVBFilterImpl<CKVBDictionaryFilter, CLSID_KVBDictionaryFilter, kKVBFilterIcon,
                            KVBCommandId(KVBCommandGroup::Filters, 8), KVBDictionaryFilterRegistration> {
public:
    static constexpr const char* caption = "Dictionary Filter";
    static constexpr const char* helpPage = "DictionaryFilter";

    // RenderTitle, InternalScriptName, Category 1, IsSafeable 0 and Safe 1; Flags and String stay.
    HRESULT SetupDescriptor(IKVBComponent* descriptor);

    // *result 0, then for a string value the dictionary test (negated by CriterionNotMet), *result 1
    // on a hit; any other value is no hit and writes no trace. S_OK, or E_OUTOFMEMORY.
    HRESULT Check(IDispatch* globals, VARIANT value, LONG* result) override;
    // Appends "Retval = K.Check($_vlm_globals,<argument>);" to the engine's Code and registers the
    // item as K; PutItemInfo's result. The mask is not used.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The sheet with page 1040; after OK CustomString, Flags, String and "RegexpFlags" are written
    // back and *flags becomes 1, otherwise 0. S_OK.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

    const CKVBDictionary& Dictionary() const { return dictionary_; }

private:
    bool Test(IDispatch* globals, BSTR value);
    void LogFileError(IKVBDebugger* debugger, const KVBDictionaryFileError& error);

    CKVBDictionary dictionary_;
};
