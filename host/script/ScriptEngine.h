// KVBScriptEngine: the host's script engine object. It runs JScript on Duktape.
//
// The object collects a script and what it runs with:
// - Code: put appends a piece of script text; get gives the whole text.
// - Variable: each put declares a global: "name" alone declares it (undefined), "name init" (or
//   "name = init") initialises it with the script expression init, as in " new Object". A name
//   declared again keeps its first declaration. get gives the texts put, one per line, each text
//   once (the global variables declare themselves before every run).
// - put_Variable2(script, name, valueName, object): declares name as a new object (new Object, or
//   new <object> when an object name is given) and, at the start of every run, hands it to the
//   AddVariable method of the item called script, as script.AddVariable(valueName, name)
//   (valueName defaults to name). Failures of that call, or a missing item, leave the run going.
// - PutItemInfo(name, flags, object, info): flags other than 0 make object a global of the script
//   under name, replacing an item of that name; the script calls it through the dual interface
//   that info describes (its TYPEATTR guid) when the object answers it, else through IDispatch
//   (E_NOINTERFACE when it has neither). Flags 0 withdraws the name. Made during a run, both
//   changes reach the running script at once.
//
// Execute compiles the text once (again only after it or the declarations changed; a name declared
// again changes nothing) and runs it. The runs share the realm of the engine's heap, kept until
// Close: the built-in objects. The heap is the engine's own, or one that engines share (ShareHeap:
// the rules of one rule set, whose scripts would otherwise cost a heap each); engines that share a
// heap share its built-ins, never their globals, and a run inside the run of another engine on the same heap
// (a COM call that runs it) gives that run its global back when it ends. Each run gets a fresh global object
// whose prototype is the realm's global, in which first the declarations run, then the items become globals
// (an item wins over a declaration of its name), then the hand-overs of put_Variable2 run, then the script.
// Nothing a run declares or assigns as a global survives into the next one, while changes to the built-in
// objects (String.prototype, Math.max) stay for the engine's later runs. Script objects that COM code still
// holds stay usable. A run's global, emptied, and the script's loaded function are kept for the engine's
// next run while that global is as good as new and no script object of the run is still held by COM
// code; otherwise the next run starts from a new global. The script value of an item name is made once,
// at the first run that shows the name, and kept for the engine's later runs; frozen (ScriptBridgeCom.h),
// it carries nothing of a run into the next. It answers for the object the name has at the time: it lets
// go of the object when the item is replaced or withdrawn, or the engine closes (on another thread than
// the heap's: at the heap's next run, or end), and takes up the next object registered under the name
// when a run shows it. Until then a value that a script holds answers as one whose object is gone. The
// Duktape heap lives from the first compile to Close or destruction of the last engine that uses it. When a
// run ends its global is emptied, so the COM objects that only the run reached are released then; a full
// collection follows only when garbage cycles still hold some, the rest of the run's garbage being left to
// Duktape's own collection.
//
// A rule's filtering script that only asks one filter about one value of the message
// (ReadCheckRuleScript, RuleScript.h), or only asks the filters of one filter group so
// (ReadCheckGroupScript), with no declaration that has a value and no hand-over, runs without the
// script: the engine makes the script's calls itself, through the items' dispatch interfaces, with the
// flags and values the bridge would use, in the script's order and as far as the script goes, and sets
// Result as the script does. When an item or member is not what the script would reach, the script
// runs instead; when a call fails, so it does and makes its calls again, so its failure is the run's
// (the failing filter, and the group's filters asked before it, are then asked twice).
//
// A compile or run failure fails Execute (ParseText for compiling) with the error's HRESULT when
// it came from a COM call (its "number"), else E_FAIL; the text ("ReferenceError: identifier 'x'
// undefined (line 3)") is the thread's error info and LastError(). A run cannot be stopped from
// outside: a script that loops forever does not return.
//
// SetProcessedRule (the host's own, for the engine that runs a rule's processing): while Execute
// runs, the item "message", when it is a message (IKVBMessage), has that rule as its ProcessedRule,
// so what the message raises (OnData) names the rule; the rule is cleared from it when the run
// ends, however it ended.
//
// Prepare accepts a null or zero class id and CLSID_JScript, whatever the mode (scripts are always
// compiled once and run as often as asked). Any other class id selects the Active Scripting engine
// registered under it (LanguageEngine.h), kept while later Prepares name the same language: the code
// and the items then go to that engine, ParseText parses the code there and Execute runs it (parsing
// first when the code changed since); the declarations are kept but not used. A failure in the
// language's code is logged (source: the language's name, type 2) with its line, and is the failing
// call's LastError(). A class id no library serves fails with REGDB_E_CLASSNOTREG. Prepare with
// JScript's id drops the language engine. In mode kParseWhenRun a language whose engine a registered
// library serves is created at the first ParseText or Execute, so that a rule set loads no language's
// library and interpreter before one of its components runs; a failure to create it is that call's,
// and each later one's.
// ParseText compiles. InitNew empties the text, the declarations and the last error, keeping the
// items. Close also drops the items and the heap (a shared one stays for the engines still using it);
// the object can be used again afterwards, with a heap of its own.
// StartRule and EndRule set and clear the name that Rule gives.
//
// GetRunParts numbers the declarations and hand-overs anew after every change, and copies them only for a
// caller that holds others; CodeVersion numbers the code so; KeptRun is the slot for what a run without the
// script keeps, emptied by Close. FailedComponents gives back what PutFailedComponents put, until InitNew.
//
// IActiveScriptSite::GetItemInfo answers for the registered items (TYPE_E_ELEMENTNOTFOUND for
// other names); the site's notifications are accepted and ignored.
//
// Apartment-threaded: the heap belongs to the thread that last compiled or ran the script (a
// caller may hand the idle object to another thread); script objects handed out answer only on
// that thread, RPC_E_WRONG_THREAD elsewhere. Execute and every change of the script fail with
// E_UNEXPECTED while the object's own script is running.
#pragma once

#include "engine/RuleScript.h"
#include "engine/ScriptRunParts.h"
#include "framework/interfaces/MessageInterface.h"
#include "host/script/LanguageEngine.h"
#include "host/script/ScriptBridgeCom.h"
#include "host/script/ScriptEngineInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/ActiveScript.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CKVBScriptEngine final : public vlm::ComClass<CKVBScriptEngine, vlm::DispatchImpl<IKVBScriptEngine>,
                                                    IActiveScriptSite, IKVBScriptRunParts> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;

    CKVBScriptEngine() = default;
    ~CKVBScriptEngine() override;

    HRESULT PutItemInfo(BSTR name, ULONG flags, IUnknown* object, ITypeInfo* info) override;
    HRESULT Execute() override;
    HRESULT get_Code(BSTR* code) override;
    HRESULT put_Code(BSTR code) override;
    HRESULT get_Variable(BSTR* declarations) override;
    HRESULT put_Variable(BSTR declaration) override;
    HRESULT StartRule(BSTR ruleName) override;
    HRESULT EndRule() override;
    HRESULT get_Rule(BSTR* ruleName) override;
    // The mode in which a language's code is parsed when it runs, not when it is generated.
    static constexpr LONG kParseWhenRun = 3;
    HRESULT Prepare(const CLSID* language, LONG mode) override;
    HRESULT ParseText() override;
    HRESULT InitNew() override;
    HRESULT Close() override;
    HRESULT put_Variable2(BSTR script, BSTR name, BSTR valueName, BSTR object) override;

    HRESULT GetLCID(LCID* lcid) override;
    HRESULT GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item, ITypeInfo** info) override;
    HRESULT GetDocVersionString(BSTR* version) override;
    HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* excepInfo) override;
    HRESULT OnStateChange(SCRIPTSTATE state) override;
    HRESULT OnScriptError(IActiveScriptError* error) override;
    HRESULT OnEnterScript() override;
    HRESULT OnLeaveScript() override;

    HRESULT GetRunParts(vlm::ScriptRunParts* parts) override;
    std::uint64_t CodeVersion() override;
    std::unique_ptr<vlm::ScriptRunKept>& KeptRun() override { return directRun_; }
    void PutFailedComponents(std::uint64_t count) override { failedComponents_ = count; }
    std::uint64_t FailedComponents() override { return failedComponents_; }

    // A member that RunCheckRule calls in the script's place: its id and kind.
    struct CheckRunMember {
        DISPID id = DISPID_UNKNOWN;
        vlm::script::MemberKind kind;
    };

    // Null: no rule (the filtering engines and every engine not made for a rule's processing).
    void SetProcessedRule(IKVBRule* rule) { processedRule_ = rule; }

    // Runs the script in heap, which other engines share, in place of a heap of its own; before the
    // first compile.
    void ShareHeap(std::shared_ptr<vlm::script::SharedScriptHeap> heap);
    bool SharesHeapWith(const CKVBScriptEngine& other) const { return heap_ && heap_ == other.heap_; }

    // The text and line of the last compile or run failure; empty and 0 after a success.
    const std::u16string& LastError() const { return lastError_; }
    int LastErrorLine() const { return lastErrorLine_; }

private:
    struct Declaration {
        std::u16string name;
        std::u16string initialiser; // script expression; empty: undefined
        std::string key;            // the name's script bytes, encoded once for every run
        bool newObject = false;     // the initialiser is "new Object"
    };
    struct HandOver {
        std::u16string script;
        std::u16string name;
        std::u16string valueName;
        std::string scriptKey; // script's and name's script bytes, encoded once for every run
        std::string nameKey;
        mutable vlm::script::FoundMember addVariable; // the item's AddVariable, as last found
    };
    struct KeptValue {
        void* value = nullptr;
        vlm::script::ComSlot* slot = nullptr;
        std::string key; // the name's script bytes: an item put for every run is encoded once
        // The type information last put under the name and what it says of the interface to call through,
        // so that an item put for every run reads it once.
        ComPtr<ITypeInfo> described;
        IID interface {};
        bool callable = false;
        std::uint64_t run = 0; // the engine's run that last put the name
    };
    struct Item {
        std::u16string_view name; // the key of its entry in values_, which lives as long as the entry
        ComPtr<IUnknown> object;
        ComPtr<IDispatch> dispatch;
        ComPtr<ITypeInfo> info;
        void* value = nullptr; // the name's script value (stash[itemsKey_][name]) once it answers for object
        vlm::script::ComSlot* slot = nullptr; // that value's
        KeptValue* kept = nullptr;            // the name's entry in values_
    };
    // Finds names by their text without making a string of it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view text) const noexcept {
            return std::hash<std::u16string_view>{}(text);
        }
    };

    HRESULT CanChange();
    HRESULT Changing();
    void Declare(std::u16string name, std::u16string initialiser);
    std::u16string DeclarationScript() const;
    HRESULT EnsureHeap();
    HRESULT Compile();
    HRESULT CompileOne(const std::u16string& source, const char* fileName, std::vector<uint8_t>& bytecode);
    ComPtr<IKVBMessage> MessageItem() const;
    HRESULT Run();
    // The run of a checkRule_ script without the script; false when it is left to the script, having
    // done nothing the script does not do again.
    bool RunCheckRule();
    bool ScriptValueOf(const VARIANT& read, VARIANT* out);
    bool ScriptTruth(const VARIANT& answer, bool& truth);
    duk_ret_t RunBody(duk_context* ctx) noexcept;
    bool DeclaresDirectly(duk_context* ctx) const;
    bool HandOverDirectly(duk_context* ctx, duk_idx_t global, const HandOver& handOver) noexcept;
    bool ResetKeptGlobal(duk_context* ctx, duk_idx_t global) noexcept;
    bool LearnKeptGlobal(duk_context* ctx, duk_idx_t global) noexcept;
    bool ManagedName(std::string_view key, const KeptValue*& item) const noexcept;
    void ForgetKeptRun(duk_context* ctx) noexcept;
    void ForgetKeptRunIfIdle() noexcept;
    void NameStashEntries();
    void PushItem(duk_context* ctx, Item& item);
    std::size_t KeptItemValues() const noexcept;
    void LetGoOfValue(Item& item) noexcept;
    void DropLetGoValues(vlm::script::ScriptHeap& heap) noexcept;
    void ForgetItemValuesIfIdle() noexcept;
    void ShowItem(Item* item, std::u16string_view name) noexcept;
    HRESULT Fail(const vlm::script::ScriptFailure& failure, std::u16string_view prefix = {});
    HRESULT CreateLanguage(const CLSID& language);
    HRESULT CreatePendingLanguage(); // S_OK when none waits

    vlm::script::ScriptHeap& Heap() const { return *heap_->Get(); } // once EnsureHeap succeeded

    std::unique_ptr<LanguageEngine> language_;
    std::optional<CLSID> pendingLanguage_; // selected, its engine made at the first parse or run
    std::shared_ptr<vlm::script::SharedScriptHeap> heap_;
    std::u16string code_;
    std::uint64_t codeVersion_ = 0; // CodeVersion's; 0 once the code changed, until it is asked
    std::vector<std::u16string> variableTexts_;
    std::vector<Declaration> declarations_;
    std::vector<HandOver> handOvers_;
    // The number GetRunParts gives the declarations and hand-overs; 0 once they changed, until it is asked.
    std::uint64_t partsVersion_ = 0;
    std::unique_ptr<vlm::ScriptRunKept> directRun_;
    std::uint64_t failedComponents_ = 0; // while the code was made
    std::vector<Item> items_;
    bool compiled_ = false;
    std::vector<uint8_t> scriptBytecode_;
    std::vector<uint8_t> declarationBytecode_;
    // The compiled script's parts when it only asks filters about the message (ReadCheckRuleScript, as a
    // group of one whose answers are not negated, or ReadCheckGroupScript) and nothing is declared with a
    // value or handed over, so that a run is those calls alone.
    std::optional<vlm::CheckGroupScript> checkRule_;
    // The ids and kinds of the members RunCheckRule calls (Result and Parse, each member's value and Check),
    // found by name once for the message's and the filters' type information: objects that one type
    // information describes answer its ids.
    struct CheckRunIds {
        struct Member {
            ComPtr<ITypeInfo> filterInfo;
            CheckRunMember value;
            CheckRunMember check;
        };
        ComPtr<ITypeInfo> messageInfo;
        CheckRunMember result;
        CheckRunMember parse;
        std::vector<Member> members;
    };
    CheckRunIds checkRunIds_;
    bool running_ = false;
    void* runGlobal_ = nullptr; // the running script's global object
    std::string runKey_;        // where the heap's stash keeps this engine's global and function
    bool runKept_ = false;      // they are kept for the next run
    void* keptRun_ = nullptr;   // the stash's array that keeps them, while runKept_
    // What a kept global held when its run ended, learnt once so that later runs reset it without
    // listing its properties: every own key (a managed one is an item's or a declared name, which every
    // run puts again; the others are variables) and the size of its property table, which grows with any
    // property added since.
    struct GlobalKey {
        std::string key;
        bool managed = false;
        const KeptValue* item = nullptr; // the item's name, which goes when the item does
    };
    std::vector<GlobalKey> globalKeys_;
    double globalEntries_ = -1; // -1: not learnt for the kept global
    double globalTable_ = -1;
    bool unlearnable_ = false; // the kept global held something else once: the emptier takes it
    std::uint64_t runs_ = 0;
    std::string itemsKey_;    // where it keeps the items' script values, by name
    bool valuesKept_ = false; // the heap's stash has that entry
    std::unordered_map<std::u16string, KeptValue, TextHash, std::equal_to<>>
        values_;                               // the values kept there; null: none yet
    std::vector<vlm::script::ComSlot*> letGo_; // those whose item went while the heap could not be entered
    std::u16string rule_;
    ComPtr<IKVBRule> processedRule_;
    std::u16string lastError_;
    int lastErrorLine_ = 0;
};
