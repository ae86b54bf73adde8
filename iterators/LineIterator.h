// CKVBLineIterator (coclass KVBLineIterator, "Line Iterator"): walks a source line by line; each item
// is the part of a qualifying line between a start and an end condition (parsers/LineSearch.h), and
// the next search starts on the line after it.
//
// Settings: Name, Number, Source, SourceName and StringEnd (the end text) of the iterator layer, the
// descriptor's String (the start text) and Flags, and the custom properties "StartRegexpFlags" and
// "EndRegexpFlags" (BlockPattern.h). Placeholders in both texts take the values AddVariable kept.
//
// Flags: bits 0-3 the start mode, bits 16-19 the end mode (LineSearch.h); 0x10 start MatchCase, 0x20
// remove leading blanks, 0x40 start RegExp, 0x80 start IncludeText, 0x100 IgnoreEmptyString, 0x200
// ReturnFullString; 0x100000 end MatchCase, 0x200000 remove trailing blanks, 0x400000 end RegExp,
// 0x800000 end IncludeText.
//
// Trace (with a debugger): on the first search after Start the head (RenderTitle, ScriptName, "Action:
// Iterate Strings", the start and end conditions and flags, "Global flags", "Source"), then on every
// search "Iteration", a line for each expression error, "Setup variable" and "Variable data" for each
// variable written, and "Status".
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/IteratorImpl.h"
#include "framework/registration/Categories.h"

#include <string>

inline constexpr CLSID CLSID_KVBLineIterator = MakeGuid("86E07432-64E4-4540-8D3C-B5135AF1C7E5");
inline constexpr int IDI_KVB_LINE_ITERATOR = 279;

inline constexpr KVBComponentRegistration KVBLineIteratorRegistration{
    "Components.KVBLineIterator.1", "Components.KVBLineIterator", "KVBLineIterator Class",
    KVBCategoryIterators, "LineIterator"};

class CKVBBlockPattern;
namespace vlm {
struct LineConditions;
}

class CKVBLineIterator final
    : public CKVBIteratorImpl<CKVBLineIterator, CLSID_KVBLineIterator, IDI_KVB_LINE_ITERATOR,
                              KVBCommandId(KVBCommandGroup::Iterators, 0), KVBLineIteratorRegistration> {
public:
    static constexpr const char* helpPage = "LineIterator";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // The "General" page in the sheet "Line Iterator" (it keeps no size); MarkerConfigure.h.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    bool Find(const char* begin, const char* end);

private:
    void TraceHead(LONG flags, const vlm::LineConditions& conditions, CKVBBlockPattern& patterns,
                   const std::string& range);
};
