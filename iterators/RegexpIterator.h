// CKVBRegexpIterator (coclass KVBRegexpIterator, "Regular Expression Iterator"): walks the successive
// matches of one regular expression in a source; every visit writes the texts of the expression's
// capture groups into the result variables, group 1 into the first.
//
// Settings: the descriptor's String (the expression, as written: no placeholders) and Flags (the flag
// word of RegexpFlags.h); the custom property "Method": 0 the text from the position must match as a
// whole (RegMatch), 1 the expression is searched for (RegSearch), any other value adds no mode, and a
// word without one then matches; a missing "Method" reads as 0 and is stored so. Name holds the result
// variables, one per line; Number, Source and SourceName are the iterator layer's; StringEnd is kept
// but not used.
//
// A visit over [begin, end), with G groups in the expression and V names: groups 1 to min(G, V) go to
// the variables that AddVariable bound to their names (a name without one receives nothing); a group
// that took no part in the match, or began before begin, reads as the empty text and is skipped
// when the position moves. The position moves to the end of the last group that took part, or on by
// one byte when none did, but always by at least one byte and never past end; a visit over an empty
// range (the source's end, or an empty source) fails, so a match of nothing cannot repeat forever.
// An expression that does not compile and a match that Boost abandons (its complexity, depth or
// memory limits) fail the visit with a trace line. A failed visit empties the first variable given to
// Start or Start2, which ends the script's loop.
//
// Script: the names of Name and Number are declared with Variable2 (script identifiers only), so the
// engine hands their objects to AddVariable at every run; then, with FIRST the first line of Name,
//     var K_Retval = K.Start<source>,FIRST[,NUMBER]);
//     for(K_Retval;!Stopped && Retval && FIRST.value != null;K.Next())
//     {
// with the iterator layer's source part (IteratorScript.h). No Name line, a FIRST that is not a
// script identifier or a Number given that is not one writes "{\nRetval = false;" instead.
//
// Trace (with a debugger): on the first visit after Start "RenderTitle", "ScriptName", "Expression",
// "Flags" and the "Source" block; on every visit "Iteration", the error line, "Setup variable" and
// "Variable data" for each variable written, and "Status".
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/IteratorImpl.h"
#include "framework/registration/Categories.h"
#include "framework/variables/Placeholders.h"

#include <string>
#include <string_view>
#include <vector>

inline constexpr CLSID CLSID_KVBRegexpIterator = MakeGuid("F39B21C8-7225-4A8E-B8BF-EAACED26B972");

inline constexpr KVBComponentRegistration KVBRegexpIteratorRegistration{
    "Components.KVBRegexpIterator.1", "Components.KVBRegexpIterator", "KVBRegexpIterator Class",
    KVBCategoryIterators, "RegexpIterator"};

class CKVBSearchPattern;

class CKVBRegexpIterator final
    : public CKVBIteratorImpl<CKVBRegexpIterator, CLSID_KVBRegexpIterator, 281,
                              KVBCommandId(KVBCommandGroup::Iterators, 3), KVBRegexpIteratorRegistration> {
public:
    static constexpr const char* helpPage = "RegexpIterator";
    // The custom property that picks match or search.
    static constexpr const char* methodProperty = "Method";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    bool Find(const char* begin, const char* end);

    // Binds the name to the variable object whose value a visit writes; *result 1 when a name was given.
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override;
    // The lines of Name, then Number when it is not empty.
    HRESULT GetVariableCount(LONG* count) override;
    // Forgets the run and the bound objects, declares the variables and writes the loop. S_OK.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    // The resizable "Regular Expression Iterator" sheet (RegexpIteratorConfigDialog.h, General, and
    // RegexpIteratorAdvancedConfigDialog.h, Advanced). After OK: the variable groups follow the
    // variables (VariableGroupMoves.h), then Name, Number, Source, SourceName, "Method", String and
    // Flags are stored and *flags becomes 1; otherwise *flags becomes 0 and nothing changes. Without a
    // descriptor nothing is shown and *flags stays. S_OK.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    HRESULT RunSheet(IUnknown* context, LONG* flags);
    HRESULT WriteScript(IKVBScriptEngine* engine);
    // The flag word with the mode "Method" chooses.
    LONG FlagWord();
    // Compiles and runs the expression over the range; on a hit writes the groups and moves the position.
    bool Visit(const std::string& expression, CKVBSearchPattern& pattern, const char* begin, const char* end);
    void PutGroup(const std::string& name, std::string_view text);
    void TraceHead(const std::string& expression, const CKVBSearchPattern& pattern, const char* begin,
                   const char* end);

    // The lines of Name as GenerateScript found them: the variables groups 1, 2, ... go to.
    std::vector<std::string> resultNames_;
    KVBVariableTree variables_;
    // The end of the text last tested for bytes above 0x7F, and whether it had none.
    const char* asciiEnd_ = nullptr;
    bool asciiText_ = true;
};
