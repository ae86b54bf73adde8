// The Block Parser's trace, written only while a debugger is attached; each line is a caption, ": "
// and a value (WriteLog, log type 0), multi-line texts through KVBWriteDebugLogLines:
//
//   RenderTitle, ScriptName             the descriptor's
//   Action: Search Block
//   Flags: "RemoveEmptyLines " and "IgnoreEmptyBlocks " for the bits set (else empty)
//   Block Start after: "Begin of data" (start mode 0), or "Defined text" and the expanded start
//       marker under "Defined text" (start mode 1)
//   Start block flags: "RegExp " and the pattern's option names, or "MatchCase "/"NoCase " and then
//       "Wildcards ", "WholeText ", "LineStart ", "IncludeText " for the bits set
//   Block continue until: "End of data" (end mode 0), or "Defined text" and the expanded end marker
//       under "Defined text" (end mode 1) or "Defined text or end of source" (end mode 2)
//   End block flags: as for the start marker
//   Source: the searched text
//   "Error in regular expression" or "Error in regular expression pattern": a marker line that did
//       not compile or match, with the error's text
//   Setup variable: Name, and the block under "Variable data", when stored
//   Status: the search's outcome: Succeeded when a block was stored, else Failed (whatever Safe is; the
//       debugger's end mark tells the component's outcome)
#pragma once

#include "framework/interfaces/DebuggerInterface.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/search/BlockPattern.h"

#include <string>
#include <string_view>

class KVBBlockParserTrace {
public:
    KVBBlockParserTrace(IKVBDebugger* debugger, IKVBComponent* descriptor)
        : debugger_(debugger), descriptor_(descriptor) {}

    void Head(LONG flags, const std::string& startText, const std::string& endText,
              CKVBBlockPattern& patterns, const std::string& source);
    void Error(const vlm::RegexpError& error);
    void Stored(const std::string& name, const std::string& block);
    void Status(bool stored);

private:
    void Line(std::string_view caption, std::string_view value);
    void Lines(const char* caption, const std::string& text);

    IKVBDebugger* debugger_;
    IKVBComponent* descriptor_;
};
