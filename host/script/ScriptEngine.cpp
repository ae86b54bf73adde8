#include "host/script/ScriptEngine.h"

#include "framework/host/DebugOutput.h"
#include "host/script/ScriptBridgeCom.h"
#include "host/script/ScriptValue.h"
#include "host/script/ScriptValueText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ScriptCall.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

using namespace vlm::script;

namespace {

constexpr char16_t kScriptEngineSource[] = u"KVBScriptEngine";

// The places in the array that keeps an engine's run for the next one (RunBody).
constexpr duk_uarridx_t kKeptGlobal = 0;
constexpr duk_uarridx_t kKeptFunction = 1;
constexpr duk_uarridx_t kKeptVariables = 2;
constexpr duk_uarridx_t kKeptDeclarations = 3;

// Numbers the engines' stash keys: a key is never given twice, as an address could be.
std::atomic<std::uint64_t> nextRunKey{1};

std::u16string TextOf(BSTR text) {
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

HRESULT CopyOut(const std::u16string& text, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The message's ProcessedRule while it lives: set on entry, cleared on the way out.
class ProcessedRuleScope {
public:
    ProcessedRuleScope(ComPtr<IKVBMessage> message, IKVBRule* rule) : message_(std::move(message)) {
        if (message_)
            message_->put_ProcessedRule(rule);
    }
    ~ProcessedRuleScope() {
        if (message_)
            message_->put_ProcessedRule(nullptr);
    }
    ProcessedRuleScope(const ProcessedRuleScope&) = delete;
    ProcessedRuleScope& operator=(const ProcessedRuleScope&) = delete;

private:
    ComPtr<IKVBMessage> message_;
};

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == u';'))
        text.remove_suffix(1);
    return text;
}

// A script string literal of any text: quotes, backslashes and everything outside printable
// ASCII as escapes, so no text can break out of it.
std::u16string Quote(std::u16string_view text) {
    std::u16string quoted = u"\"";
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') {
            quoted += c;
            continue;
        }
        quoted += u"\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            quoted += u"0123456789ABCDEF"[(c >> shift) & 0xF];
    }
    quoted += u'"';
    return quoted;
}

// The interface scripts call object through: the callable interface that info describes, else IDispatch.
ComPtr<IDispatch> DispatchOf(IUnknown* object, bool callable, const IID& iid) {
    ComPtr<IDispatch> dispatch;
    void* described = nullptr;
    if (callable && SUCCEEDED(object->QueryInterface(iid, &described)))
        dispatch.Attach(static_cast<IDispatch*>(described)); // a dual interface starts as IDispatch
    if (!dispatch)
        QueryInterfaceTo(object, dispatch);
    return dispatch;
}

} // namespace

CKVBScriptEngine::~CKVBScriptEngine() {
    ForgetKeptRunIfIdle();
    ForgetItemValuesIfIdle();
    language_.reset();
    heap_.reset(); // before the items, as ever: the script objects let go of them first
}

void CKVBScriptEngine::ShareHeap(std::shared_ptr<SharedScriptHeap> heap) {
    ForgetKeptRunIfIdle();
    ForgetItemValuesIfIdle();
    heap_ = std::move(heap);
    compiled_ = false;
}

HRESULT CKVBScriptEngine::CanChange() {
    return running_ ? vlm::ReportError(kScriptEngineSource, u"The script is running", E_UNEXPECTED) : S_OK;
}

HRESULT CKVBScriptEngine::Changing() {
    HRESULT hr = CanChange();
    if (SUCCEEDED(hr)) {
        compiled_ = false;
        if (language_)
            language_->CodeChanged();
    }
    return hr;
}

HRESULT CKVBScriptEngine::put_Code(BSTR code) {
    return vlm::InterfaceCall(kScriptEngineSource, [&] {
        HRESULT hr = Changing();
        if (SUCCEEDED(hr)) {
            code_ += TextOf(code);
            codeVersion_ = 0;
        }
        return hr;
    });
}

HRESULT CKVBScriptEngine::get_Code(BSTR* code) {
    return CopyOut(code_, code);
}

// Only a new name changes the declarations: the global variables declare themselves before every
// run, and that must not cost a compile.
void CKVBScriptEngine::Declare(std::u16string name, std::u16string initialiser) {
    for (const Declaration& d : declarations_)
        if (d.name == name)
            return;
    std::string key = ToCesu(name);
    const bool newObject = initialiser == u"new Object";
    declarations_.push_back({std::move(name), std::move(initialiser), std::move(key), newObject});
    partsVersion_ = 0;
    compiled_ = false;
}

HRESULT CKVBScriptEngine::put_Variable(BSTR declaration) {
    return vlm::InterfaceCall(kScriptEngineSource, [&] {
        // A text put before declares nothing new.
        const std::u16string_view given =
            declaration ? std::u16string_view(declaration, SysStringLen(declaration)) : std::u16string_view();
        if (!running_ && std::ranges::find(variableTexts_, given) != variableTexts_.end())
            return S_OK;
        std::u16string text(given);
        std::u16string_view rest = Trim(text);
        std::size_t end = 0;
        while (end < rest.size() && !IsBlank(rest[end]) && rest[end] != u'=')
            ++end;
        if (end == 0)
            return vlm::ReportError(kScriptEngineSource, u"A variable declaration needs a name",
                                    E_INVALIDARG);
        HRESULT hr = CanChange();
        if (FAILED(hr))
            return hr;
        std::u16string_view initialiser = Trim(rest.substr(end));
        if (!initialiser.empty() && initialiser.front() == u'=')
            initialiser = Trim(initialiser.substr(1));
        Declare(std::u16string(rest.substr(0, end)), std::u16string(initialiser));
        if (std::find(variableTexts_.begin(), variableTexts_.end(), text) == variableTexts_.end())
            variableTexts_.push_back(std::move(text));
        return S_OK;
    });
}

HRESULT CKVBScriptEngine::get_Variable(BSTR* declarations) {
    return vlm::InterfaceCall(kScriptEngineSource, [&] {
        std::u16string all;
        for (const std::u16string& text : variableTexts_)
            all.append(all.empty() ? u"" : u"\n").append(text);
        return CopyOut(all, declarations);
    });
}

HRESULT CKVBScriptEngine::put_Variable2(BSTR script, BSTR name, BSTR valueName, BSTR object) {
    return vlm::InterfaceCall(kScriptEngineSource, [&] {
        std::u16string variable = TextOf(name);
        if (variable.empty())
            return vlm::ReportError(kScriptEngineSource, u"A variable declaration needs a name",
                                    E_INVALIDARG);
        HRESULT hr = CanChange();
        if (FAILED(hr))
            return hr;
        std::u16string type = TextOf(object);
        std::u16string initialiser = u"new " + (type.empty() ? std::u16string(u"Object") : type);
        variableTexts_.push_back(variable + u" " + initialiser);
        Declare(variable, initialiser);
        std::u16string value = TextOf(valueName);
        std::u16string item = TextOf(script);
        std::string scriptKey = ToCesu(item), nameKey = ToCesu(variable);
        handOvers_.push_back({std::move(item),
                              variable,
                              value.empty() ? variable : value,
                              std::move(scriptKey),
                              std::move(nameKey),
                              {}});
        partsVersion_ = 0;
        return S_OK;
    });
}

HRESULT CKVBScriptEngine::PutItemInfo(BSTR name, ULONG flags, IUnknown* object, ITypeInfo* info) {
    return vlm::InterfaceCall(kScriptEngineSource, [&]() -> HRESULT {
        const std::u16string_view itemName =
            name ? std::u16string_view(name, SysStringLen(name)) : std::u16string_view();
        if (itemName.empty())
            return E_INVALIDARG;
        if (running_) {
            HRESULT hr = Heap().CanEnter();
            if (FAILED(hr))
                return hr;
        }
        auto it = items_.begin();
        while (it != items_.end() && it->name != itemName)
            ++it;
        if (flags == 0) {
            if (it != items_.end()) {
                LetGoOfValue(*it);
                items_.erase(it);
            }
            ShowItem(nullptr, itemName);
            return S_OK;
        }
        if (!object)
            return E_INVALIDARG;
        auto found = values_.find(itemName);
        if (found == values_.end()) // PushItem adds none while scripts run
            found = values_.try_emplace(std::u16string(itemName)).first;
        KeptValue& kept = found->second;
        if (kept.key.empty())
            kept.key = ToCesu(itemName);
        if (!info || kept.described.Get() != info) {
            kept.callable = vlm::CallableInterface(info, kept.interface);
            kept.described = info;
        }
        Item item{found->first, object, DispatchOf(object, kept.callable, kept.interface), info, nullptr,
                  nullptr,      &kept};
        if (!item.dispatch)
            return vlm::ReportError(kScriptEngineSource, u"The object has no dispatch interface",
                                    E_NOINTERFACE);
        if (it != items_.end()) {
            LetGoOfValue(*it);
            *it = std::move(item);
        } else
            it = items_.insert(items_.end(), std::move(item));
        ShowItem(&*it, itemName);
        return language_ ? language_->AddName(std::u16string(it->name)) : S_OK;
    });
}

// A change of the items during a run reaches the running script's globals too.
void CKVBScriptEngine::ShowItem(Item* item, std::u16string_view name) noexcept {
    if (!running_ || !runGlobal_)
        return;
    duk_context* ctx = Heap().Current();
    auto show = [&](duk_context* c) noexcept -> duk_ret_t {
        duk_push_heapptr(c, runGlobal_);
        PushText(c, name.data(), name.size());
        if (item) {
            PushItem(c, *item);
            duk_put_prop(c, -3);
        } else {
            duk_del_prop(c, -2);
        }
        return 0;
    };
    if (SafeCall(ctx, show, 1) != kNoStack)
        duk_pop(ctx);
}

HRESULT CKVBScriptEngine::StartRule(BSTR ruleName) {
    return vlm::InterfaceCall(kScriptEngineSource, [&] {
        rule_ = TextOf(ruleName);
        return S_OK;
    });
}

HRESULT CKVBScriptEngine::EndRule() {
    rule_.clear();
    return S_OK;
}

HRESULT CKVBScriptEngine::get_Rule(BSTR* ruleName) {
    return CopyOut(rule_, ruleName);
}

HRESULT CKVBScriptEngine::Prepare(const CLSID* language, LONG mode) {
    return vlm::InterfaceCall(kScriptEngineSource, [&] {
        HRESULT hr = CanChange();
        if (FAILED(hr))
            return hr;
        if (!language || *language == GUID_NULL || *language == CLSID_JScript) {
            language_.reset();
            pendingLanguage_.reset();
            return S_OK;
        }
        if ((language_ && language_->Is(*language)) || pendingLanguage_ == *language)
            return S_OK;
        language_.reset();
        pendingLanguage_.reset();
        if (mode == kParseWhenRun && !vlm::InprocServerPath(*language).empty()) {
            pendingLanguage_ = *language;
            return S_OK;
        }
        return CreateLanguage(*language);
    });
}

HRESULT CKVBScriptEngine::CreateLanguage(const CLSID& language) {
    std::unique_ptr<LanguageEngine> engine;
    const HRESULT hr = LanguageEngine::Create(language, this, engine);
    if (FAILED(hr))
        return vlm::ReportError(kScriptEngineSource, u"No script engine for this language", hr);
    for (const Item& item : items_)
        engine->AddName(std::u16string(item.name));
    language_ = std::move(engine);
    return S_OK;
}

HRESULT CKVBScriptEngine::CreatePendingLanguage() {
    if (!pendingLanguage_)
        return S_OK;
    const HRESULT hr = CreateLanguage(*pendingLanguage_);
    if (SUCCEEDED(hr))
        pendingLanguage_.reset();
    return hr;
}

HRESULT CKVBScriptEngine::ParseText() {
    return vlm::InterfaceCall(kScriptEngineSource, [&] {
        if (HRESULT hr = CreatePendingLanguage(); FAILED(hr))
            return hr;
        if (language_) {
            lastError_.clear();
            const HRESULT hr = language_->Parse(code_);
            return FAILED(hr) ? vlm::ReportError(kScriptEngineSource, lastError_, hr) : hr;
        }
        HRESULT hr = Compile();
        return FAILED(hr) ? vlm::ReportError(kScriptEngineSource, lastError_, hr) : hr;
    });
}

HRESULT CKVBScriptEngine::InitNew() {
    HRESULT hr = Changing();
    if (FAILED(hr))
        return hr;
    code_.clear();
    codeVersion_ = 0;
    failedComponents_ = 0;
    variableTexts_.clear();
    declarations_.clear();
    handOvers_.clear();
    partsVersion_ = 0;
    lastError_.clear();
    lastErrorLine_ = 0;
    return S_OK;
}

HRESULT CKVBScriptEngine::Close() {
    HRESULT hr = InitNew();
    if (FAILED(hr))
        return hr;
    language_.reset();
    pendingLanguage_.reset();
    directRun_.reset();
    ForgetKeptRunIfIdle();
    ForgetItemValuesIfIdle();
    heap_.reset();
    items_.clear();
    values_.clear();
    scriptBytecode_.clear();
    declarationBytecode_.clear();
    return S_OK;
}

HRESULT CKVBScriptEngine::Execute() {
    return vlm::InterfaceCall(kScriptEngineSource, [&] {
        if (running_)
            return vlm::ReportError(kScriptEngineSource, u"The script is already running", E_UNEXPECTED);
        ComPtr<IKVBScriptEngine> self(this); // a script may release the last outside reference
        if (HRESULT hr = CreatePendingLanguage(); FAILED(hr))
            return hr;
        if (language_) {
            lastError_.clear();
            const HRESULT hr = language_->Run(code_);
            return FAILED(hr) ? vlm::ReportError(kScriptEngineSource, lastError_, hr) : hr;
        }
        HRESULT hr = Compile();
        if (SUCCEEDED(hr)) {
            const ProcessedRuleScope processing(processedRule_ ? MessageItem() : nullptr,
                                                processedRule_.Get());
            hr = checkRule_ && handOvers_.empty() && RunCheckRule() ? S_OK : Run();
        }
        if (FAILED(hr))
            return vlm::ReportError(kScriptEngineSource, lastError_, hr);
        lastError_.clear();
        lastErrorLine_ = 0;
        return S_OK;
    });
}

ComPtr<IKVBMessage> CKVBScriptEngine::MessageItem() const {
    ComPtr<IKVBMessage> message;
    for (const Item& item : items_)
        if (item.name == u"message") {
            QueryInterfaceTo(item.object.Get(), message);
            break;
        }
    return message;
}

// The heap follows the engine to the thread that compiles or runs, while no script runs.
HRESULT CKVBScriptEngine::EnsureHeap() {
    if (!heap_)
        heap_ = std::make_shared<SharedScriptHeap>();
    ScriptHeap* heap = heap_->Get();
    if (!heap)
        return E_OUTOFMEMORY;
    heap->Adopt();
    return heap->CanEnter();
}

HRESULT CKVBScriptEngine::Fail(const ScriptFailure& failure, std::u16string_view prefix) {
    lastError_ = std::u16string(prefix) + failure.text;
    lastErrorLine_ = failure.line;
    return failure.number < 0 ? failure.number : E_FAIL;
}

std::u16string CKVBScriptEngine::DeclarationScript() const {
    std::u16string script;
    for (const Declaration& d : declarations_) {
        std::u16string key = Quote(d.name);
        if (d.initialiser.empty())
            script += u"if (!(" + key + u" in this)) this[" + key + u"] = undefined;\n";
        else
            script += u"this[" + key + u"] = (" + d.initialiser + u");\n";
    }
    return script;
}

HRESULT CKVBScriptEngine::Compile() {
    if (running_)
        return E_UNEXPECTED;
    HRESULT hr = EnsureHeap();
    if (FAILED(hr) || compiled_)
        return hr;
    ForgetKeptRun(Heap().Main());
    hr = CompileOne(code_, "script", scriptBytecode_);
    if (FAILED(hr))
        return hr;
    // Names alone are declared by RunBody itself, with no script to load and run for them in every
    // run: each rule script has its global variables' array so declared.
    const bool namesAlone =
        std::ranges::all_of(declarations_, [](const Declaration& d) { return d.initialiser.empty(); });
    if (namesAlone)
        declarationBytecode_.clear();
    else
        hr = CompileOne(DeclarationScript(), "declarations", declarationBytecode_);
    if (FAILED(hr)) {
        lastError_.insert(0, u"Variable declarations: ");
        return hr;
    }
    checkRule_.reset();
    checkRunIds_ = {};
    if (namesAlone) {
        if (std::optional<vlm::CheckRuleScript> one = vlm::ReadCheckRuleScript(code_))
            checkRule_ = vlm::CheckGroupScript{{std::move(*one)}, false, false};
        else
            checkRule_ = vlm::ReadCheckGroupScript(code_);
    }
    compiled_ = true;
    return S_OK;
}

HRESULT CKVBScriptEngine::CompileOne(const std::u16string& source, const char* fileName,
                                     std::vector<uint8_t>& bytecode) {
    std::string text = ToCesu(source);
    duk_context* ctx = Heap().Main();
    auto compile = [&](duk_context* c) noexcept -> duk_ret_t {
        duk_push_lstring(c, text.data(), text.size());
        duk_push_string(c, fileName);
        duk_compile(c, 0);
        duk_dump_function(c);
        return 1;
    };
    duk_int_t rc = SafeCall(ctx, compile, 1);
    if (rc == kNoStack)
        return E_OUTOFMEMORY;
    if (rc != DUK_EXEC_SUCCESS)
        return Fail(DescribeTop(ctx));
    duk_size_t size = 0;
    auto* data = static_cast<const uint8_t*>(duk_get_buffer(ctx, -1, &size));
    try {
        bytecode.assign(data, data + size);
    } catch (...) {
        duk_pop(ctx);
        throw;
    }
    duk_pop(ctx);
    return S_OK;
}

HRESULT CKVBScriptEngine::Run() {
    ScriptHeap& heap = Heap();
    duk_context* main = heap.Main();
    heap.Sweep(main);
    DropLetGoValues(heap);
    NameStashEntries();
    // The items' values that the engine keeps count as none of the run's.
    auto runComObjects = [&heap, this] {
        const std::size_t all = heap.ComObjects(), kept = KeptItemValues();
        return all > kept ? all - kept : 0;
    };
    const std::size_t comObjects = runComObjects();
    const std::size_t wrappers = heap.Wrappers();
    HRESULT hr = S_OK;
    {
        ScriptHeap::CurrentScope current(heap, main);
        // The global the run replaces: the realm's, or that of the run of another engine on the same
        // heap inside of which this one runs.
        void* previous = nullptr;
        auto keep = [&previous](duk_context* c) noexcept -> duk_ret_t {
            duk_push_global_object(c);
            previous = duk_get_heapptr(c, -1);
            return 0;
        };
        if (SafeCall(main, keep, 1) == kNoStack)
            return E_OUTOFMEMORY;
        duk_pop(main);
        running_ = true;
        auto body = [this](duk_context* c) noexcept -> duk_ret_t { return RunBody(c); };
        duk_int_t rc = SafeCall(main, body, 1);
        running_ = false;
        runGlobal_ = nullptr;
        if (rc == kNoStack)
            hr = E_OUTOFMEMORY;
        else if (rc != DUK_EXEC_SUCCESS)
            hr = Fail(DescribeTop(main));
        else
            duk_pop(main);
        // The run's global is emptied, so what only its globals reached goes at once (the functions
        // it declared hold it in cycles), and the global it replaced comes back. A kept global is
        // reset from what was learnt of it while it holds nothing else; the emptier takes the rest.
        bool reusable = false;
        auto restore = [this, previous, &reusable](duk_context* c) noexcept -> duk_ret_t {
            duk_push_global_object(c);
            duk_push_heapptr(c, previous);
            if (duk_strict_equals(c, -1, -2)) // the run failed before it had a global of its own
                return 0;
            const duk_idx_t global = duk_get_top(c) - 2;
            if (runKept_ && (ResetKeptGlobal(c, global) || LearnKeptGlobal(c, global))) {
                reusable = true;
                duk_set_global_object(c);
                return 0;
            }
            globalEntries_ = -1;
            duk_push_heap_stash(c);
            duk_get_prop_literal(c, -1, ScriptHeap::kGlobalEmptier);
            duk_dup(c, -4);
            // What the emptier learns about a global's variables is kept with it; a global that was
            // not kept (its run failed first) has nothing to learn from.
            const duk_idx_t variables = duk_get_top(c);
            if (runKept_ && duk_get_prop_lstring(c, -3, runKey_.data(), runKey_.size())) {
                duk_get_prop_index(c, -1, kKeptVariables);
                duk_remove(c, -2);
            } else {
                duk_set_top(c, variables);
                duk_push_bare_object(c);
            }
            // The replaced global comes back also when emptying fails.
            reusable = duk_pcall(c, 2) == DUK_EXEC_SUCCESS && duk_get_boolean(c, -1);
            duk_pop_2(c);
            duk_set_global_object(c);
            return 0;
        };
        if (SafeCall(main, restore, 1) != kNoStack)
            duk_pop(main);
        // A global that COM code may still reach through a script object (a function declared on it)
        // must not see the next run's globals.
        if (!reusable || heap.Wrappers() > wrappers)
            ForgetKeptRun(main);
    }
    // COM objects that the run left in garbage cycles are released now, when it ends; the rest of
    // its garbage is left to Duktape's own collection, which a full one per run would cost more than
    // the run itself.
    heap.Sweep(main);
    if (runComObjects() > comObjects)
        duk_gc(main, 0);
    return hr;
}

// Every run gets a global object of its own whose prototype is the realm's global: the built-ins
// are found through it, and whatever the run declares or assigns stays on its own global. An emptied
// global that is as good as new is kept for the engine's next run, with the script's function and its
// declarations' function loaded over it (a loaded function resolves its globals through the global that
// stood when it was loaded), and with what the emptier learnt of the global's variables:
// stash[runKey_] = [global, function, variables, declarations].
duk_ret_t CKVBScriptEngine::RunBody(duk_context* ctx) noexcept {
    // The stash only when the run is not kept, which is when it is needed.
    const duk_idx_t stash = duk_get_top(ctx);
    if (runKept_) {
        duk_push_undefined(ctx);
        duk_push_heapptr(ctx, keptRun_);
        duk_get_prop_index(ctx, -1, kKeptGlobal);
        duk_get_prop_index(ctx, -2, kKeptFunction);
        duk_get_prop_index(ctx, -3, kKeptDeclarations);
    } else {
        duk_push_heap_stash(ctx);
        globalEntries_ = -1;
        unlearnable_ = false;
        duk_push_array(ctx);
        duk_push_object(ctx);
        duk_get_prop_literal(ctx, stash, ScriptHeap::kRealmGlobal);
        duk_set_prototype(ctx, -2);
        duk_push_undefined(ctx);
        duk_push_undefined(ctx);
        duk_push_bare_object(ctx);
        duk_put_prop_index(ctx, -5, kKeptVariables);
    }
    const duk_idx_t kept = stash + 1;
    const duk_idx_t global = stash + 2;
    const duk_idx_t function = stash + 3;
    const duk_idx_t declarations = stash + 4;
    duk_dup(ctx, global);
    duk_set_global_object(ctx);
    runGlobal_ = duk_get_heapptr(ctx, global);
    auto load = [ctx](const std::vector<uint8_t>& bytecode) {
        duk_push_external_buffer(ctx);
        duk_config_buffer(ctx, -1, const_cast<uint8_t*>(bytecode.data()), bytecode.size());
        duk_load_function(ctx);
    };
    if (!declarationBytecode_.empty() && !DeclaresDirectly(ctx)) {
        if (!runKept_) {
            load(declarationBytecode_);
            duk_replace(ctx, declarations);
        }
        duk_dup(ctx, declarations);
        duk_call(ctx, 0);
        duk_pop(ctx);
    } else {
        // What the declaration script does for a name alone: if (!(name in this)) this[name] = undefined;
        // and for "new Object" on a name the global holds as a writable value: this[name] = (new Object).
        for (const Declaration& d : declarations_) {
            if (d.newObject) {
                duk_push_lstring(ctx, d.key.data(), d.key.size());
                duk_push_object(ctx);
                duk_put_prop(ctx, global);
                continue;
            }
            duk_push_lstring(ctx, d.key.data(), d.key.size());
            if (duk_has_prop(ctx, global))
                continue;
            duk_push_lstring(ctx, d.key.data(), d.key.size());
            duk_push_undefined(ctx);
            duk_put_prop(ctx, global);
        }
    }
    ++runs_;
    for (Item& item : items_) {
        item.kept->run = runs_;
        duk_push_lstring(ctx, item.kept->key.data(), item.kept->key.size());
        PushItem(ctx, item);
        duk_put_prop(ctx, global);
    }
    // A name whose item went since the kept global was reset goes too, as the emptier would have let it.
    if (runKept_ && globalEntries_ >= 0)
        for (const GlobalKey& k : globalKeys_)
            if (k.item && k.item->run != runs_) {
                duk_push_lstring(ctx, k.key.data(), k.key.size());
                duk_del_prop(ctx, global);
            }
    for (std::size_t i = 0; i < handOvers_.size(); ++i) {
        if (HandOverDirectly(ctx, global, handOvers_[i]))
            continue;
        auto handOver = [&](duk_context* c) noexcept -> duk_ret_t {
            const HandOver& h = handOvers_[i];
            PushText(c, h.script.data(), h.script.size());
            duk_get_prop(c, global);
            if (!duk_is_object(c, -1))
                return 0;
            duk_get_prop_literal(c, -1, "AddVariable");
            duk_dup(c, -2);
            PushText(c, h.valueName.data(), h.valueName.size());
            PushText(c, h.name.data(), h.name.size());
            duk_get_prop(c, global);
            duk_call_method(c, 2);
            return 0;
        };
        if (SafeCall(ctx, handOver, 1) != kNoStack)
            duk_pop(ctx);
    }
    if (!runKept_) {
        load(scriptBytecode_);
        duk_replace(ctx, function);
        duk_dup(ctx, global);
        duk_put_prop_index(ctx, kept, kKeptGlobal);
        duk_dup(ctx, function);
        duk_put_prop_index(ctx, kept, kKeptFunction);
        duk_dup(ctx, declarations);
        duk_put_prop_index(ctx, kept, kKeptDeclarations);
        duk_dup(ctx, kept);
        duk_put_prop_lstring(ctx, stash, runKey_.data(), runKey_.size());
        keptRun_ = duk_get_heapptr(ctx, kept);
        runKept_ = true;
    }
    duk_dup(ctx, function);
    duk_call(ctx, 0);
    duk_pop(ctx);
    return 0;
}

// Whether the declaration script would do no more than what RunBody does without it: every initialiser is
// "new Object", on a name that the kept global, reset from what was learnt of it, holds as a writable value,
// and "Object" names the Object constructor as it was before any script ran, through the realm's global,
// which the kept global does not hide it from.
bool CKVBScriptEngine::DeclaresDirectly(duk_context* ctx) const {
    if (!runKept_ || globalEntries_ < 0)
        return false;
    auto owned = [this](std::string_view key) {
        return std::ranges::any_of(globalKeys_, [key](const GlobalKey& k) { return k.key == key; });
    };
    for (const Declaration& d : declarations_)
        if (!d.initialiser.empty() && (!d.newObject || !owned(d.key)))
            return false;
    if (owned("Object"))
        return false;
    ScriptHeap& heap = Heap();
    duk_push_heapptr(ctx, heap.RealmGlobal());
    duk_get_prop_literal(ctx, -1, "Object");
    duk_push_heapptr(ctx, heap.ObjectConstructor());
    const bool original = duk_strict_equals(ctx, -1, -2);
    duk_pop_3(ctx);
    return original;
}

// A hand-over whose script name is an item's value, with AddVariable a member the item's type information
// describes, calls it through the item's dispatch interface, as the script would, with no script call; false,
// having called nothing, otherwise.
bool CKVBScriptEngine::HandOverDirectly(duk_context* ctx, duk_idx_t global,
                                        const HandOver& handOver) noexcept {
    auto item =
        std::ranges::find_if(items_, [&handOver](const Item& i) { return i.name == handOver.script; });
    if (item == items_.end() || !item->slot)
        return false;
    ScriptHeap& heap = Heap();
    heap.Sweep(ctx);
    MemberCall call;
    if (!FindMemberCall(heap, *item->slot, "AddVariable", call, handOver.addVariable))
        return false;
    // DISPPARAMS order: the variable's value, then its name.
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    const void* value = item->value;
    bool same = false;
    auto read = [&](duk_context* c) noexcept -> duk_ret_t {
        duk_push_lstring(c, handOver.scriptKey.data(), handOver.scriptKey.size());
        duk_get_prop(c, global);
        same = duk_get_heapptr(c, -1) == value;
        if (same) {
            duk_push_lstring(c, handOver.nameKey.data(), handOver.nameKey.size());
            duk_get_prop(c, global);
            ToVariant(c, -1, &args[0]);
        }
        return 0;
    };
    const duk_int_t rc = SafeCall(ctx, read, 1);
    if (rc != kNoStack)
        duk_pop(ctx);
    if (rc == DUK_EXEC_SUCCESS && same) {
        args[1].bstrVal =
            SysAllocStringLen(handOver.valueName.data(), static_cast<UINT>(handOver.valueName.size()));
        args[1].vt = args[1].bstrVal ? VT_BSTR : VT_EMPTY;
    }
    const bool made = args[1].vt == VT_BSTR;
    if (made)
        InvokeMemberCall(call, args);
    VariantClear(&args[0]);
    VariantClear(&args[1]);
    return made;
}

namespace {

// What a reset sets a managed name to: a new writable, enumerable and deletable property, as the next
// run puts it again.
constexpr duk_uint_t kManagedReset = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE |
                                     DUK_DEFPROP_SET_ENUMERABLE | DUK_DEFPROP_SET_CONFIGURABLE;

// Sets the global's key to undefined: a managed name is defined anew; a variable, which can neither be
// deleted nor become anything but a value, is written, which throws once it may no longer be written. A
// body.
void ResetKey(duk_context* ctx, duk_idx_t global, std::string_view key, bool managed) {
    duk_push_lstring(ctx, key.data(), key.size());
    duk_push_undefined(ctx);
    if (managed)
        duk_def_prop(ctx, global, kManagedReset);
    else
        duk_put_prop(ctx, global);
}

// Whether the global at idx is still over the realm's global and extensible: as good as new once its
// properties are reset. A body.
bool GlobalAsNew(duk_context* ctx, duk_idx_t global) {
    const ScriptHeap& heap = ScriptHeap::Of(ctx);
    duk_get_prototype(ctx, global);
    const bool over = duk_get_heapptr(ctx, -1) == heap.RealmGlobal();
    duk_pop(ctx);
    if (!over)
        return false;
    duk_push_heapptr(ctx, heap.IsExtensible());
    duk_dup(ctx, global);
    duk_call(ctx, 1);
    const bool extensible = duk_get_boolean(ctx, -1);
    duk_pop(ctx);
    return extensible;
}

// The used and allocated entries of the global's property table, and its array part; a body. Duktape
// adds every new property behind the used entries, and deleting one leaves its entry used, so the
// count grows with any property added, and a table made over (which drops deleted entries) has
// another size.
void GlobalTable(duk_context* ctx, duk_idx_t global, double& entries, double& table, double& array) {
    duk_inspect_value(ctx, global);
    duk_get_prop_literal(ctx, -1, "enext");
    duk_get_prop_literal(ctx, -2, "esize");
    duk_get_prop_literal(ctx, -3, "asize");
    entries = duk_get_number_default(ctx, -3, -1);
    table = duk_get_number_default(ctx, -2, -1);
    array = duk_get_number_default(ctx, -1, -1);
    duk_pop_n(ctx, 4);
}

} // namespace

// Resets the kept global at idx from what was learnt of it, when nothing was added since and it is still
// as good as new; false, having perhaps reset some, otherwise.
bool CKVBScriptEngine::ResetKeptGlobal(duk_context* ctx, duk_idx_t global) noexcept {
    if (globalEntries_ < 0)
        return false;
    bool done = false;
    auto reset = [this, global, &done](duk_context* c) noexcept -> duk_ret_t {
        double entries = 0, table = 0, array = 0;
        GlobalTable(c, global, entries, table, array);
        if (entries != globalEntries_ || table != globalTable_ || array != 0 || !GlobalAsNew(c, global))
            return 0;
        for (const GlobalKey& k : globalKeys_)
            ResetKey(c, global, k.key, k.managed);
        done = true;
        return 0;
    };
    const duk_int_t rc = SafeCall(ctx, reset, 1);
    if (rc != kNoStack)
        duk_pop(ctx);
    return done && rc == DUK_EXEC_SUCCESS;
}

// Lists the kept global's own properties and resets them when each is a managed name or a variable
// (writable, enumerable, not deletable: "var" and function declarations) and the global is as good as
// new; then the global's table is learnt as it stands. False, with nothing learnt, otherwise.
bool CKVBScriptEngine::LearnKeptGlobal(duk_context* ctx, duk_idx_t global) noexcept {
    globalEntries_ = -1;
    globalKeys_.clear();
    if (unlearnable_)
        return false;
    bool learnt = false;
    bool complete = true;
    auto learn = [this, global, &learnt, &complete](duk_context* c) noexcept -> duk_ret_t {
        if (!GlobalAsNew(c, global))
            return 0;
        duk_enum(c, global,
                 DUK_ENUM_OWN_PROPERTIES_ONLY | DUK_ENUM_INCLUDE_NONENUMERABLE | DUK_ENUM_INCLUDE_SYMBOLS);
        while (complete && duk_next(c, -1, 0)) {
            duk_size_t size = 0;
            const char* key = duk_is_symbol(c, -1) ? nullptr : duk_get_lstring(c, -1, &size);
            const KeptValue* item = nullptr;
            const bool managed = key && ManagedName(std::string_view(key, size), item);
            if (key && !managed) {
                duk_get_prop_desc(c, global, 0);
                duk_get_prop_literal(c, -1, "writable");
                duk_get_prop_literal(c, -2, "enumerable");
                duk_get_prop_literal(c, -3, "configurable");
                complete = duk_get_boolean_default(c, -3, false) && duk_get_boolean_default(c, -2, false) &&
                           !duk_get_boolean_default(c, -1, true);
                duk_pop_n(c, 4);
                duk_push_lstring(c, key, size);
            }
            complete = complete && key;
            if (complete) {
                try {
                    globalKeys_.push_back({std::string(key, size), managed, item});
                } catch (...) {
                    complete = false;
                }
            }
            duk_pop(c);
        }
        duk_pop(c);
        if (!complete)
            return 0;
        for (const GlobalKey& k : globalKeys_)
            ResetKey(c, global, k.key, k.managed);
        double array = 0;
        GlobalTable(c, global, globalEntries_, globalTable_, array);
        learnt = array == 0 && globalEntries_ >= 0 && globalTable_ >= 0;
        return 0;
    };
    const duk_int_t rc = SafeCall(ctx, learn, 1);
    if (rc != kNoStack)
        duk_pop(ctx);
    if (!learnt || rc != DUK_EXEC_SUCCESS) {
        unlearnable_ = true;
        globalEntries_ = -1;
        globalKeys_.clear();
        return false;
    }
    return true;
}

// Whether key names an item or a declared variable, which every run puts on its global; item is the
// item's name, put by the run that ends.
bool CKVBScriptEngine::ManagedName(std::string_view key, const KeptValue*& item) const noexcept {
    item = nullptr;
    if (std::ranges::any_of(declarations_, [key](const Declaration& d) { return d.key == key; }))
        return true;
    auto found = values_.end();
    for (auto it = values_.begin(); it != values_.end() && found == values_.end(); ++it)
        if (it->second.run == runs_ && it->second.key == key)
            found = it;
    if (found == values_.end())
        return false;
    item = &found->second;
    return true;
}

// A shared heap outlives the engine, and so would what the engine kept there; another thread than the
// heap's leaves it to the heap's end.
void CKVBScriptEngine::ForgetKeptRunIfIdle() noexcept {
    globalEntries_ = -1;
    globalKeys_.clear();
    unlearnable_ = false;
    if (runKept_ && heap_ && !running_ && heap_->Get() && SUCCEEDED(Heap().CanEnter()))
        ForgetKeptRun(Heap().Main());
    runKept_ = false;
}

// Lets go of the global and function kept for the next run; the heap is entered, no script runs.
void CKVBScriptEngine::ForgetKeptRun(duk_context* ctx) noexcept {
    globalEntries_ = -1;
    globalKeys_.clear();
    unlearnable_ = false;
    if (!runKept_)
        return;
    runKept_ = false;
    auto forget = [this](duk_context* c) noexcept -> duk_ret_t {
        duk_push_heap_stash(c);
        duk_del_prop_lstring(c, -1, runKey_.data(), runKey_.size());
        return 0;
    };
    if (SafeCall(ctx, forget, 1) != kNoStack)
        duk_pop(ctx);
}

void CKVBScriptEngine::NameStashEntries() {
    if (!runKey_.empty())
        return;
    const std::string number = std::to_string(nextRunKey.fetch_add(1));
    runKey_ = "run" + number;
    itemsKey_ = "items" + number;
}

// Pushes the item's script value: the name's, made at its first push, answering for the item's object.
// A body.
void CKVBScriptEngine::PushItem(duk_context* ctx, Item& item) {
    if (item.value) {
        duk_push_heapptr(ctx, item.value);
        return;
    }
    KeptValue& kept = *item.kept;
    if (kept.value) {
        duk_push_heapptr(ctx, kept.value);
        std::erase(letGo_, kept.slot); // it may still answer for the object the name had: Arm lets go of that
        if (!ArmComSlot(Heap(), *kept.slot, item.object.Get(), item.dispatch.Get(), item.info.Get())) {
            duk_push_error_object_raw(ctx, DUK_ERR_RANGE_ERROR, nullptr, 0, "%s", "out of memory");
            duk_throw(ctx);
        }
        item.value = kept.value;
        item.slot = kept.slot;
        return;
    }
    duk_push_heap_stash(ctx);
    if (!duk_get_prop_lstring(ctx, -1, itemsKey_.data(), itemsKey_.size())) {
        duk_pop(ctx);
        duk_push_bare_object(ctx);
        duk_dup_top(ctx);
        duk_put_prop_lstring(ctx, -3, itemsKey_.data(), itemsKey_.size());
        valuesKept_ = true;
    }
    ComSlot* slot = PushComObject(ctx, item.object.Get(), item.dispatch.Get(), item.info.Get());
    CacheMemberFunctions(*slot);
    duk_push_lstring(ctx, kept.key.data(), kept.key.size());
    duk_dup(ctx, -2);
    duk_put_prop(ctx, -4);
    kept.value = duk_get_heapptr(ctx, -1);
    kept.slot = slot;
    item.value = kept.value;
    item.slot = slot;
    duk_replace(ctx, -3);
    duk_pop(ctx);
}

std::size_t CKVBScriptEngine::KeptItemValues() const noexcept {
    return static_cast<std::size_t>(std::ranges::count_if(items_, [](const Item& i) { return i.value; }));
}

// The item's value lets go of its object now, or at the heap's next run while the heap cannot be entered.
void CKVBScriptEngine::LetGoOfValue(Item& item) noexcept {
    if (!item.value)
        return;
    try {
        letGo_.push_back(item.slot);
    } catch (...) {
        return; // without memory the value keeps the object until the engine closes
    }
    item.value = nullptr;
    item.slot = nullptr;
    ScriptHeap* heap = heap_ ? heap_->Get() : nullptr;
    if (heap && SUCCEEDED(heap->CanEnter()))
        DropLetGoValues(*heap);
}

// The heap is entered.
void CKVBScriptEngine::DropLetGoValues(ScriptHeap& heap) noexcept {
    for (ComSlot* slot : letGo_)
        ReleaseComSlot(heap, *slot);
    letGo_.clear();
}

// Every item name's value lets go of its object, also one a script still holds; on another thread than
// the heap's they are left to the heap's end.
void CKVBScriptEngine::ForgetItemValuesIfIdle() noexcept {
    for (Item& item : items_)
        item.value = nullptr, item.slot = nullptr;
    letGo_.clear();
    ScriptHeap* heap = nullptr;
    if (valuesKept_ && heap_ && !running_) {
        valuesKept_ = false;
        heap = heap_->Get();
        if (heap && FAILED(heap->CanEnter()))
            heap = nullptr;
    }
    for (auto& [name, kept] : values_) {
        if (heap && kept.slot)
            ReleaseComSlot(*heap, *kept.slot);
        kept.value = nullptr, kept.slot = nullptr;
    }
    if (!heap)
        return;
    duk_context* ctx = heap->Current();
    auto forget = [this](duk_context* c) noexcept -> duk_ret_t {
        duk_push_heap_stash(c);
        duk_del_prop_lstring(c, -1, itemsKey_.data(), itemsKey_.size());
        return 0;
    };
    if (SafeCall(ctx, forget, 1) != kNoStack)
        duk_pop(ctx);
}

HRESULT CKVBScriptEngine::GetLCID(LCID*) {
    return E_NOTIMPL;
}

HRESULT CKVBScriptEngine::GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item, ITypeInfo** info) {
    if (item)
        *item = nullptr;
    if (info)
        *info = nullptr;
    if (!name)
        return E_INVALIDARG;
    if (((returnMask & SCRIPTINFO_IUNKNOWN) && !item) || ((returnMask & SCRIPTINFO_ITYPEINFO) && !info))
        return E_POINTER;
    std::u16string_view wanted(name);
    for (const Item& i : items_) {
        if (i.name != wanted)
            continue;
        if (returnMask & SCRIPTINFO_IUNKNOWN)
            i.object.CopyTo(item);
        if (returnMask & SCRIPTINFO_ITYPEINFO)
            i.info.CopyTo(info);
        return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CKVBScriptEngine::GetDocVersionString(BSTR* version) {
    if (version)
        *version = nullptr;
    return E_NOTIMPL;
}

HRESULT CKVBScriptEngine::OnScriptTerminate(const VARIANT*, const EXCEPINFO*) {
    return S_OK;
}
HRESULT CKVBScriptEngine::OnStateChange(SCRIPTSTATE) {
    return S_OK;
}
// A language engine's failure: logged, as the component that runs the code reports only a result.
HRESULT CKVBScriptEngine::OnScriptError(IActiveScriptError* error) {
    if (!error)
        return E_POINTER;
    EXCEPINFO info{};
    error->GetExceptionInfo(&info);
    ULONG line = 0;
    const bool placed = SUCCEEDED(error->GetSourcePosition(nullptr, &line, nullptr));
    std::u16string text = TextOf(info.bstrDescription);
    if (placed)
        text += u" (line " + vlm::AnsiToWide(std::to_string(line + 1)) + u")";
    lastError_ = text;
    lastErrorLine_ = placed ? static_cast<int>(line + 1) : 0;
    const vlm::Bstr source(info.bstrSource ? TextOf(info.bstrSource) : std::u16string(kScriptEngineSource));
    KVBLogMessage(nullptr, source.Get(), vlm::Bstr(text).Get(), kKVBLogError);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return S_OK;
}
HRESULT CKVBScriptEngine::OnEnterScript() {
    return S_OK;
}
HRESULT CKVBScriptEngine::OnLeaveScript() {
    return S_OK;
}
