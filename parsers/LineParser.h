// CKVBLineParser (coclass KVBLineParser, "Line Parser"): stores in its result variable the part of the
// first qualifying line of its source (LineSearch.h) and looks no further. A search that finds nothing
// leaves the variable as it was.
//
// Settings: Name, Source, SourceName and StringEnd (the end text) of the parser layer, the descriptor's
// String (the start text) and Flags, and the custom properties "StartRegexpFlags" and "EndRegexpFlags"
// (BlockPattern.h). Both texts may hold placeholders "<%name%>", filled from the script variables
// handed over by AddVariable when the search runs.
//
// Flags: bits 0-3 the start mode, bits 16-19 the end mode (LineSearch.h); 0x10 start MatchCase, 0x20
// start Wildcards (start mode 2 without RegExp: the whole line must match, with case), 0x40 remove
// leading blanks, 0x400 start RegExp, 0x800 start IncludeText, 0x1000 IgnoreEmptyString, 0x2000
// ReturnFullString; 0x100000 end MatchCase, 0x200000 end Wildcards (kept and traced, the end text
// stays plain), 0x400000 remove trailing blanks, 0x4000000 end RegExp, 0x8000000 end IncludeText.
//
// Its call has no blank after the comma and passes a variable's value for Source 7:
//     LineParser1.Parse(message.Subject,Result);    LineParser1.Parse(Var.value,Result);
// Sources without a text give the empty text ("",Result); a Name or variable that is not a script
// identifier gives the call on the empty text as the parser layer does.
//
// With a debugger attached every search writes its trace through WriteLog: RenderTitle, ScriptName,
// "Action: Search string", the start and end conditions and flags, "Global flags", "Source", a line
// for each expression error ("Error in expression" or "Error in pattern"), "Setup variable" and
// "Variable data" when stored, and "Status".
//
// Apartment-threaded: no locking.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ParserImpl.h"
#include "framework/registration/Categories.h"

#include <string>
#include <string_view>

inline constexpr CLSID CLSID_KVBLineParser = MakeGuid("6B2C6A7D-3C26-4B5B-8157-0D3D5554C891");
inline constexpr int IDI_KVB_LINE_PARSER = 257;

inline constexpr KVBComponentRegistration KVBLineParserRegistration{
    "Components.KVBLineParser.1", "Components.KVBLineParser", "KVBLineParser Class", KVBCategoryParsers,
    "LineParser"};

class CKVBBlockPattern;
namespace vlm {
struct LineConditions;
}

class CKVBLineParser final
    : public CKVBParserImpl2<CKVBLineParser, CLSID_KVBLineParser, IDI_KVB_LINE_PARSER,
                             KVBCommandId(KVBCommandGroup::Parsers, 0), KVBLineParserRegistration> {
public:
    static constexpr const char* helpPage = "LineParser";

    // RenderTitle "Line Parser", InternalScriptName "LineParser", Category 2, IsSafeable 1, Safe 0.
    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // The "General" page in the sheet "Line Parser" (it keeps no size); MarkerConfigure.h.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

    // Finds the part in text and stores it as the variable's string value; true when stored.
    bool Search(const std::string& text, IDispatch* variable);

    static std::string Fragment(std::string_view scriptName, bool safe, LONG source,
                                std::string_view sourceName, std::string_view name);

private:
    void Trace(std::string_view caption, std::string_view value);
    void TraceHead(LONG flags, const vlm::LineConditions& conditions, CKVBBlockPattern& patterns,
                   const std::string& source);
};
