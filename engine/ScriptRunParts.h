// What a script engine's run starts from beside its code and its items, for a run made without the
// script (ProcessingRun.h) that has to do what the engine's would. The host's script engine answers it.
#pragma once

#include "framework/interfaces/RuleInterface.h"

#include <cstdint>
#include <memory>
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
    // Which declarations and hand-overs these are: every change of an engine's gives them a number no
    // engine had before. 0 before the first fill.
    std::uint64_t version = 0;
};

// What a run made without the script keeps in the engine for the engine's next runs.
class ScriptRunKept {
public:
    virtual ~ScriptRunKept() = default;
};

} // namespace vlm

struct IKVBScriptRunParts : IUnknown {
    using BaseInterface = IUnknown;
    static constexpr IID iid = MakeGuid("69A84FBA-65B1-4BFB-A39C-1385B2B58878");
    // Fills parts: the processed rule, and the declarations and hand-overs unless parts->version already
    // names the engine's. S_FALSE, with parts left as they were, when Execute would not run the code as
    // JScript (another language's engine runs it).
    virtual HRESULT GetRunParts(vlm::ScriptRunParts* parts) = 0;
    // A number for the engine's code that no engine's code had before, as long as the code stays as it is.
    virtual std::uint64_t CodeVersion() = 0;
    // The engine's slot for what a run without the script keeps; emptied when the engine closes.
    virtual std::unique_ptr<vlm::ScriptRunKept>& KeptRun() = 0;
    // The components that failed while the engine's script was made (vlm::CountScriptFailure): the rule
    // runs without them, and each message it takes counts them as failed. Put by the script's maker;
    // 0 again once the code is emptied.
    virtual void PutFailedComponents(std::uint64_t count) = 0;
    virtual std::uint64_t FailedComponents() = 0;
};
