// CKVBBlockIterator (coclass KVBBlockIterator, "Block Iterator"): walks a source block by block; each
// block is the lines after a start marker and before an end marker (the descriptor's String and
// StringEnd, both of one or more lines, with placeholders filled from what AddVariable kept).
//
// Descriptor Flags: bits 0-3 the start mode (1 after the start marker, any other value from the
// beginning of the data); 0x10 MatchCase, 0x20 LineStart, 0x40 WholeText, 0x80 IncludeText, 0x100
// RegExp for the start marker (LineBlockSearch.h); 0x200 RemoveEmptyLines; 0x800 IgnoreEmptyBlocks
// (an empty block does not count and the search goes on after it); bits 16-19 the end mode (1 up to
// the end marker, 2 up to the end marker or the end of the data, any other value to the end of the
// data) and the end marker's comparison bits shifted left by 16. The expressions' options are the
// custom properties "StartRegexpFlags" and "EndRegexpFlags" (BlockPattern.h).
//
// A block holds each of its lines' text followed by CR LF. Each search starts on the line after the
// previous block's end line (the end marker's last line, or the last line the block ran to), so the
// next start marker is looked for after the previous end marker. The start IncludeText bit without a
// start marker (start mode other than 1) has no line to include and changes nothing.
//
// Trace (with a debugger): on the first search after Start the head (RenderTitle, ScriptName,
// "Action: Iterate Blocks", "Flags", "Block Start after", "Start block flags", "Block continue until",
// "End block flags", "Source"), then on every search "Iteration" with the number, the expression
// errors, "Setup variable" and "Variable data" for each variable written, and "Status".
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/IteratorImpl.h"
#include "framework/registration/Categories.h"

#include <string>

inline constexpr CLSID CLSID_KVBBlockIterator = MakeGuid("3DB060ED-CB3F-46F0-9938-ABAAF08D35BF");
inline constexpr int IDI_KVB_BLOCK_ITERATOR = 280;

inline constexpr KVBComponentRegistration KVBBlockIteratorRegistration{
    "Components.KVBBlockIterator.1", "Components.KVBBlockIterator", "BlockIterator Class",
    KVBCategoryIterators, "BlockIterator"};

class CKVBBlockPattern;

class CKVBBlockIterator final
    : public CKVBIteratorImpl<CKVBBlockIterator, CLSID_KVBBlockIterator, IDI_KVB_BLOCK_ITERATOR,
                              KVBCommandId(KVBCommandGroup::Iterators, 1), KVBBlockIteratorRegistration> {
public:
    static constexpr const char* helpPage = "BlockIterator";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // The "General" page in the sheet "Block Iterator" (it is resizable and keeps its size);
    // MarkerConfigure.h.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    bool Find(const char* begin, const char* end);

private:
    struct Markers;
    bool FindBlock(const char* begin, const char* end, LONG flags, const Markers& markers,
                   CKVBBlockPattern& pattern, const std::string& number);
    void TraceHead(LONG flags, const Markers& markers, CKVBBlockPattern& pattern, const std::string& range);
};
