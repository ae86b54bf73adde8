// CKVBBlockParser (coclass KVBBlockParser, "Block Parser"): stores in its result variable the first
// block of lines of its source that follows a start marker and ends before an end marker
// (BlockSearch.h), each line followed by CR LF. A failed search leaves the variable as it was.
//
// Settings: Name, Source, SourceName and StringEnd (the end marker) of the parser layer, the
// descriptor's String (the start marker) and Flags, and the custom properties "StartRegexpFlags" and
// "EndRegexpFlags" (BlockPattern.h). Both markers may hold several lines and placeholders "<%name%>",
// filled from the script variables handed over by AddVariable when the search runs.
//
// Flags: bits 0-3 the start mode (1 the start marker, any other value the beginning of the data);
// bits 16-19 the end mode (1 the end marker, 2 the end marker or else the end of the data, any other
// value the end of the data); 0x100 RemoveEmptyLines, 0x800 IgnoreEmptyBlocks (an empty block does not
// count: the search goes on after its end marker); for the start marker 0x10 MatchCase, 0x20 Wildcards,
// 0x40 WholeText, 0x80 LineStart, 0x200 RegExp, 0x400 IncludeText (the block begins with the marker's
// lines), and the same bits shifted left by 16 for the end marker.
//
// With a debugger attached every search writes its trace (BlockParserTrace.h).
//
// Apartment-threaded: no locking.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ParserImpl.h"
#include "framework/registration/Categories.h"

#include <string>

inline constexpr CLSID CLSID_KVBBlockParser = MakeGuid("14550DA1-6F11-489E-9CB7-40F3D3F32347");
inline constexpr int IDI_KVB_BLOCK_PARSER = 259;

inline constexpr KVBComponentRegistration KVBBlockParserRegistration{
    "Components.KVBBlockParser.1", "Components.KVBBlockParser", "KVBBlockParser Class", KVBCategoryParsers,
    "BlockParser"};

class CKVBBlockParser final
    : public CKVBParserImpl2<CKVBBlockParser, CLSID_KVBBlockParser, IDI_KVB_BLOCK_PARSER,
                             KVBCommandId(KVBCommandGroup::Parsers, 1), KVBBlockParserRegistration> {
public:
    static constexpr const char* helpPage = "BlockParser";

    // RenderTitle "Block Parser", InternalScriptName "BlockParser", Category 2, IsSafeable 1, Safe 0.
    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // The "General" page in the sheet "Block Parser" (it is resizable and keeps its size); MarkerConfigure.h.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

    // Finds the block in text and stores it as the variable's string value; true when stored.
    bool Search(const std::string& text, IDispatch* variable);
};
