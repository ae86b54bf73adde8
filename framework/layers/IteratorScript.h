// What an iterator writes into its rule's script: the declarations of its variables and the loop that
// the components placed under it run in.
//
// With K the script name, the code is
//     var K_Retval = K.Start<source>,NAME[,NUMBER]);
//     for(;K_Retval && !Stopped && Retval && NAME.value != null;K.Next())
//     {
// and the rule closes the block after the components under the iterator. The source part is the
// parsers' (SourceCall.h), except for a variable source (7), whose value goes to Start: "(NAME.value".
//
// Names come from stored text and never reach the script as code unless they are script identifiers
// (ScriptIdentifier.h): a variable source whose name is not one, and a Source outside the list, start
// over an empty text ("(\"\""); an empty or non-identifier NAME, or a NUMBER that is given but not an
// identifier, gives the plain block "{\nRetval = false;" in place of the loop, so the components under
// the iterator are skipped and the rule fails.
#pragma once

#include "platform/com/Types.h"

#include <string>
#include <string_view>
#include <vector>

// The plain block written in place of a loop that cannot run.
inline constexpr const char* KVBNoIteratorLoop = "{\nRetval = false;";

struct KVBIteratorScript {
    // Variable declarations ("NAME new Object"), in order: NAME, then NUMBER, each when an identifier.
    std::vector<std::string> variables;
    // The variable source's name for Variable2, when the loop reads one; else empty.
    std::string sourceVariable;
    std::string code;
};

// The source part alone, what follows "K.Start"; sourceVariable receives the variable source's name
// when the part reads one (the script must then declare it) and is left as it is otherwise.
std::string KVBIteratorSourcePart(LONG source, std::string_view sourceName, std::string& sourceVariable);

KVBIteratorScript KVBMakeIteratorScript(std::string_view scriptName, std::string_view name,
                                        std::string_view number, LONG source, std::string_view sourceName);
