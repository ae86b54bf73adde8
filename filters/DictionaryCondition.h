// CKVBDictionaryCondition (coclass KVBDictionaryCondition, "Dictionary Condition"): a condition that
// tests one message source against a dictionary (Dictionary.h) and leaves its result in the script
// variable K_Retval (K: its ScriptName).
//
// Settings: Flags (the dictionary's settings word; bits 16 to 19 keep the page's list position of the
// source), String (the dictionary, or the file on its first line), Source and SourceName (the header
// or variable name; DictionaryConditionScript.h gives the sources and their script text) and the
// custom property "RegexpFlags". Persisted: Component, Source, SourceName.
//
// GenerateScript rebuilds the static word set from String, collects the placeholder names of String
// (unless the static set is on) and declares each that is a script identifier with
// "K.AddVariable("name",name);", then writes the statement; for a custom variable that is an
// identifier, Variable2 (K, name, name, null) first makes it known to the script. AddVariable keeps the
// text of a variable object's string "value" under its name until the next GenerateScript.
//
// Check takes a BSTR (its ANSI bytes), Check2 the window (Position, Length) of a data object, tested in
// place; anything else gives 0 without a test or a trace. The test expands String's placeholders from
// the kept texts (unknown names expand to nothing), loads the dictionary, matches and negates for
// "NOT met". A dictionary file that cannot be opened or read, or an expression that does not compile
// or that Boost gives up on (logged once per rule-set run, RegexpLimitLog.h), ends the test with 0
// whatever the negation; the file's error is reported in four lines
// ("Filename: ", "Current directory: ", "Error string: ", "Error code: ") with log type 2 to the
// attached debugger and always to the host's logger. Trace with a debugger: "RenderTitle",
// "ScriptName", "Action", the match's lines, "Flags", "String" (the tested bytes), "Dictionary" (its
// lines) and "Status" (type 2 when failed).
//
// Configure shows the resizable "Dictionary Condition" sheet (its size kept under InternalScriptName)
// with the General page (DictionaryConditionConfig.h); OK writes Flags, String, RegexpFlags, Source
// (from the list position) and SourceName back and sets *flags to 1, anything else sets 0.
//
// Apartment-threaded: no locking.
#pragma once

#include "filters/Dictionary.h"
#include "framework/layers/CommandIds.h"
#include "framework/layers/ConditionImpl.h"
#include "framework/registration/Categories.h"
#include "framework/variables/Placeholders.h"

#include <string_view>

inline constexpr CLSID CLSID_KVBDictionaryCondition = MakeGuid("EB975025-F5A8-4235-A6F0-31F986919CFF");
inline constexpr int kKVBDictionaryConditionIcon = 286;

inline constexpr KVBComponentRegistration KVBDictionaryConditionRegistration{
    "Components.KVBDictionaryCondition.1", "Components.KVBDictionaryCondition",
    "KVBDictionaryCondition Class", KVBCategoryConditions, "DictionaryCondition"};

class CKVBDictionaryCondition final
    : public CKVBConditionImpl2<CKVBDictionaryCondition, CLSID_KVBDictionaryCondition,
                                kKVBDictionaryConditionIcon, KVBCommandId(KVBCommandGroup::Conditions, 3),
                                KVBDictionaryConditionRegistration> {
public:
    static constexpr const char* helpPage = "DictionaryCondition";
    static constexpr const char* caption = "Dictionary Condition";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Check(VARIANT value, LONG* result) override;
    HRESULT Check2(IDispatch* value, LONG* result) override;
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override;
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    bool Test(std::string_view text);

    CKVBDictionary dictionary_;
    KVBVariableMap values_;
};
