// What a script engine's run starts from beside its code and its items, for a run made without the
// script (ProcessingRun.h) that has to do what the engine's would. The host's script engine answers it.
#pragma once

#include "framework/interfaces/RuleInterface.h"

#include <string>
#include <vector>

namespace vlm {

struct ScriptRunParts {
    // A global each run declares before the items become globals.
    struct Declaration {
        std::u16string name;
        enum class Value { Undefined, NewObject, Other } value = Value::Undefined;
    };
    // After the items: script.AddVariable(valueName, name), a failure or a missing item leaving the run
    // going.
    struct HandOver {
        std::u16string script;
        std::u16string name;
        std::u16string valueName;
    };
    std::vector<Declaration> declarations; // in the order they run
    std::vector<HandOver> handOvers;
    ComPtr<IKVBRule> processedRule; // the message item's ProcessedRule while the run lasts; may be null
};

} // namespace vlm

struct IKVBScriptRunParts : IUnknown {
    using BaseInterface = IUnknown;
    static constexpr IID iid = MakeGuid("69A84FBA-65B1-4BFB-A39C-1385B2B58878");
    // Fills parts; S_FALSE, with parts left as they were, when Execute would not run the code as
    // JScript (another language's engine runs it).
    virtual HRESULT GetRunParts(vlm::ScriptRunParts* parts) = 0;
};
