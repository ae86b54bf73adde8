#include "host/script/ScriptBridge.h"

#include "host/script/ScriptBridgeCom.h"
#include "host/script/ScriptValueText.h"

#include <cstdio>
#include <cstdlib>

namespace vlm::script {
namespace {

// Made while the realm is untouched, so it works with the built-ins as they were: a script that
// replaces Reflect.ownKeys or adds accessors to Object.prototype changes nothing of it.
// Given a run's global it lets go of every own property's value, under a name or a symbol: a property
// the run may delete goes (non-strict code, so a delete that is refused answers false), a declared
// variable (which no one may delete) is set to undefined, and what is neither stays to the garbage
// collection. It touches no accessor, so no script code runs: the one descriptor it defines with has no
// prototype to look in, and defining a value over an accessor, or over a value that may not change, is
// refused (caught) without a call. Deleting first leaves the definition to the few properties that
// cannot go.
// It answers whether the global is as good as new for another run: still extensible, over the realm's
// global, and left with nothing but writable, enumerable variables now undefined (the form "var" and
// function declarations take, which a symbol never names); the descriptor it then reads is a data one,
// whose fields are its own.
// Reading that descriptor costs several times the rest, so a global's variable is read once: its name
// goes into variables, a bare object kept with the global, and later runs reset it with ResetVariable,
// with no delete tried first. What was read stays true, as a property that cannot be deleted stays a
// data property and enumerable; only its writability can be taken away, after which ResetVariable is
// refused.
constexpr char kGlobalEmptierSource[] =
    "(function (resetVariable) {\n"
    "    return (function (ownKeys, define, bare, describe, extensible, prototypeOf, realm) {\n"
    "        var undefinedValue = bare(null);\n"
    "        undefinedValue.value = undefined;\n"
    "        return function (g, variables) {\n"
    "            var keys = ownKeys(g);\n"
    "            var reusable = extensible(g) && prototypeOf(g) === realm;\n"
    "            for (var i = 0; i < keys.length; i++) {\n"
    "                var key = keys[i];\n"
    "                var known = variables[key] === true;\n"
    "                if (!known && delete g[key])\n"
    "                    continue;\n"
    "                try {\n"
    "                    if (known) {\n"
    "                        resetVariable(g, key);\n"
    "                    } else {\n"
    "                        define(g, key, undefinedValue);\n"
    "                        var kept = describe(g, key);\n"
    "                        if (typeof key === 'string' && kept.writable === true &&\n"
    "                            kept.enumerable === true)\n"
    "                            variables[key] = true;\n"
    "                        else\n"
    "                            reusable = false;\n"
    "                    }\n"
    "                } catch (refused) {\n"
    "                    reusable = false;\n"
    "                }\n"
    "            }\n"
    "            return reusable;\n"
    "        };\n"
    "    })(Reflect.ownKeys, Object.defineProperty, Object.create, Object.getOwnPropertyDescriptor,\n"
    "       Object.isExtensible, Object.getPrototypeOf, (function () { return this; })());\n"
    "})";

// resetVariable(global, key) of the emptier: a variable it knows may still be written is set to
// undefined straight from C, without the descriptor object Object.defineProperty reads; one that may
// no longer be written refuses (throws).
duk_ret_t ResetVariable(duk_context* ctx) {
    duk_push_undefined(ctx);
    duk_def_prop(ctx, 0, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE);
    return 0;
}

} // namespace

std::shared_ptr<ScriptHeap> ScriptHeap::Create() {
    std::shared_ptr<ScriptHeap> heap(new ScriptHeap);
    duk_context* ctx = duk_create_heap(nullptr, nullptr, nullptr, heap.get(), &ScriptHeap::Fatal);
    if (!ctx)
        return nullptr;
    heap->main_ = heap->current_ = ctx;
    // Taken before any script runs, which may change the built-ins: the ones the bridge calls.
    auto setup = [&heap](duk_context* c) noexcept -> duk_ret_t {
        duk_push_heap_stash(c);
        // Dense: ids are given again once let go of, so the array stays as small as what COM holds.
        duk_push_bare_array(c);
        heap->kept_ = duk_get_heapptr(c, -1);
        duk_put_prop_literal(c, -2, "kept");
        duk_get_global_string(c, "Date");
        duk_get_prop_literal(c, -1, "prototype");
        duk_get_prop_literal(c, -1, "getTime");
        duk_put_prop_literal(c, -4, "getTime");
        duk_get_prop_literal(c, -1, "getTimezoneOffset");
        duk_put_prop_literal(c, -4, "getTimezoneOffset");
        duk_pop_2(c);
        duk_get_global_string(c, "Object");
        heap->objectConstructor_ = duk_get_heapptr(c, -1);
        duk_dup_top(c);
        duk_put_prop_literal(c, -3, "Object");
        duk_get_prop_literal(c, -1, "isExtensible");
        heap->isExtensible_ = duk_get_heapptr(c, -1);
        duk_put_prop_literal(c, -3, kIsExtensible);
        // What duk_inspect_value answers, kept so that the names of its fields stay interned.
        duk_inspect_value(c, -1);
        duk_put_prop_literal(c, -3, "inspected");
        duk_pop(c);
        PushComHandler(c);
        heap->comHandler_ = duk_get_heapptr(c, -1);
        duk_put_prop_literal(c, -2, "comHandler");
        PushComFinalizer(c);
        heap->comFinalizer_ = duk_get_heapptr(c, -1);
        duk_put_prop_literal(c, -2, "comFinalizer");
        duk_push_global_object(c);
        heap->realmGlobal_ = duk_get_heapptr(c, -1);
        duk_put_prop_literal(c, -2, kRealmGlobal);
        duk_push_lstring(c, kGlobalEmptierSource, sizeof kGlobalEmptierSource - 1);
        duk_push_string(c, "emptier");
        duk_compile(c, DUK_COMPILE_EVAL);
        duk_call(c, 0);
        duk_push_c_function(c, ResetVariable, 2);
        duk_call(c, 1);
        duk_put_prop_literal(c, -2, kGlobalEmptier);
        return 0;
    };
    duk_int_t rc = SafeCall(ctx, setup, 1);
    if (rc != kNoStack)
        duk_pop(ctx);
    if (rc != DUK_EXEC_SUCCESS)
        return nullptr;
    return heap;
}

ScriptHeap::~ScriptHeap() {
    Close();
}

SharedScriptHeap::~SharedScriptHeap() {
    if (heap_)
        heap_->Close();
}

ScriptHeap* SharedScriptHeap::Get() {
    if (!heap_)
        heap_ = ScriptHeap::Create();
    return heap_.get();
}

ScriptHeap& ScriptHeap::Of(duk_context* ctx) noexcept {
    duk_memory_functions functions;
    duk_get_memory_functions(ctx, &functions);
    return *static_cast<ScriptHeap*>(functions.udata);
}

void ScriptHeap::Fatal(void*, const char* message) {
    std::fprintf(stderr, "velmora: script engine failure: %s\n", message ? message : "");
    std::abort();
}

void ScriptHeap::Close() noexcept {
    duk_context* ctx = main_;
    if (!ctx)
        return;
    {
        std::lock_guard lock(mutex_);
        main_ = nullptr;
        unkept_.clear();
        unkeptWaiting_.store(false, std::memory_order_relaxed);
        wrappers_.clear();
    }
    current_ = nullptr;
    duk_destroy_heap(ctx);
    kinds_.clear();
}

std::size_t ScriptHeap::Wrappers() noexcept {
    std::lock_guard lock(mutex_);
    return wrappers_.size();
}

HRESULT ScriptHeap::CanEnter() const noexcept {
    if (std::this_thread::get_id() != owner_)
        return RPC_E_WRONG_THREAD;
    if (!main_ || finalizing_ > 0)
        return E_UNEXPECTED;
    return S_OK;
}

uint32_t ScriptHeap::Keep(duk_context* ctx, duk_idx_t idx) {
    idx = duk_normalize_index(ctx, idx);
    duk_push_heapptr(ctx, kept_);
    duk_dup(ctx, idx);
    const uint32_t id = freeIds_.empty() ? nextId_ : freeIds_.back();
    duk_put_prop_index(ctx, -2, id);
    duk_pop(ctx);
    if (freeIds_.empty())
        ++nextId_;
    else
        freeIds_.pop_back();
    return id;
}

void ScriptHeap::Unkeep(uint32_t id) noexcept {
    std::lock_guard lock(mutex_);
    UnkeepLocked(id);
}

void ScriptHeap::UnkeepLocked(uint32_t id) noexcept {
    if (!main_)
        return;
    try {
        unkept_.push_back(id);
        unkeptWaiting_.store(true, std::memory_order_release);
    } catch (...) {
        // Without memory the object stays kept until the heap goes.
    }
}

void ScriptHeap::Sweep(duk_context* ctx) noexcept {
    // Every native call sweeps, and mostly finds nothing: that costs no lock.
    if (!unkeptWaiting_.load(std::memory_order_acquire))
        return;
    std::vector<uint32_t> ids;
    {
        std::lock_guard lock(mutex_);
        if (unkept_.empty() || !main_ || finalizing_ > 0)
            return;
        ids.swap(unkept_);
        unkeptWaiting_.store(false, std::memory_order_relaxed);
    }
    auto drop = [this, &ids](duk_context* c) noexcept -> duk_ret_t {
        duk_push_heapptr(c, kept_);
        for (uint32_t id : ids)
            duk_del_prop_index(c, -1, id);
        return 0;
    };
    const duk_int_t rc = SafeCall(ctx, drop, 1);
    if (rc != kNoStack)
        duk_pop(ctx);
    if (rc == DUK_EXEC_SUCCESS) {
        try {
            freeIds_.insert(freeIds_.end(), ids.begin(), ids.end());
        } catch (...) {
            // Without memory those ids are not given again; later ones are new.
        }
    }
    // The emptied list takes the next ids, as most sweeps find one or two: no allocation for them.
    ids.clear();
    std::lock_guard lock(mutex_);
    if (unkept_.empty())
        unkept_.swap(ids);
}

IDispatch* ScriptHeap::FindWrapper(void* heapPtr) noexcept {
    std::lock_guard lock(mutex_);
    auto it = wrappers_.find(heapPtr);
    if (it == wrappers_.end())
        return nullptr;
    ULONG refs = it->second.refs->load();
    do {
        if (refs == 0) // released to its end, waiting for the lock to leave
            return nullptr;
    } while (!it->second.refs->compare_exchange_weak(refs, refs + 1));
    return it->second.wrapper;
}

void ScriptHeap::AddWrapper(void* heapPtr, IDispatch* wrapper, std::atomic<ULONG>& refs) noexcept {
    std::lock_guard lock(mutex_);
    try {
        wrappers_[heapPtr] = {wrapper, &refs};
    } catch (...) {
        // Unregistered, the wrapper still works; the object just gets another one next time.
    }
}

ULONG ScriptHeap::ReleaseWrapper(void* heapPtr, uint32_t id, IDispatch* wrapper,
                                 std::atomic<ULONG>& refs) noexcept {
    const ULONG left = --refs;
    if (left != 0)
        return left;
    std::lock_guard lock(mutex_);
    auto it = wrappers_.find(heapPtr);
    if (it != wrappers_.end() && it->second.wrapper == wrapper)
        wrappers_.erase(it);
    UnkeepLocked(id);
    return 0;
}

MemberKind ScriptHeap::KindOf(ITypeInfo* info, DISPID id) {
    if (!info)
        return {};
    const Described& described = DescribedBy(info);
    auto member = described.members.find(id);
    return member == described.members.end() ? MemberKind{} : member->second;
}

bool ScriptHeap::DescribedId(ITypeInfo* info, std::string_view name, DISPID& id) const noexcept {
    auto it = kinds_.find(info);
    if (it == kinds_.end())
        return false;
    auto found = it->second.ids.find(name);
    if (found == it->second.ids.end())
        return false;
    id = found->second;
    return true;
}

bool ScriptHeap::LearnDescribedId(ITypeInfo* info, std::string_view name, DISPID id) {
    Described& described = DescribedBy(info);
    if (!described.members.contains(id))
        return false;
    described.ids.emplace(name, id);
    return true;
}

ScriptHeap::Described& ScriptHeap::DescribedBy(ITypeInfo* info) {
    auto it = kinds_.find(info);
    if (it == kinds_.end()) {
        Described described;
        described.info = info;
        TYPEATTR* attr = nullptr;
        WORD count = 0;
        if (SUCCEEDED(info->GetTypeAttr(&attr)) && attr) {
            count = attr->cFuncs;
            info->ReleaseTypeAttr(attr);
        }
        for (UINT i = 0; i < count; ++i) {
            FUNCDESC* desc = nullptr;
            if (FAILED(info->GetFuncDesc(i, &desc)) || !desc)
                continue;
            AddDescribedMember(*desc, described.members[desc->memid]);
            info->ReleaseFuncDesc(desc);
        }
        it = kinds_.emplace(info, std::move(described)).first;
    }
    return it->second;
}

void PushText(duk_context* ctx, const OLECHAR* text, std::size_t length) {
    if (length == 0) {
        duk_push_lstring(ctx, "", 0);
        return;
    }
    std::size_t size = CesuLength(text, length);
    // Names and short values, most of what crosses, are encoded on the stack: no buffer to allocate
    // on the heap and free again.
    constexpr std::size_t kStackText = 256;
    if (size <= kStackText) {
        char bytes[kStackText];
        EncodeCesu(text, length, bytes);
        duk_push_lstring(ctx, bytes, size);
        return;
    }
    EncodeCesu(text, length, static_cast<char*>(duk_push_fixed_buffer(ctx, size)));
    duk_buffer_to_string(ctx, -1);
}

std::u16string TextAt(duk_context* ctx, duk_idx_t idx) {
    duk_size_t length = 0;
    const char* bytes = duk_get_lstring(ctx, idx, &length);
    return bytes ? FromCesu(std::string_view(bytes, length)) : std::u16string();
}

bool PushError(duk_context* ctx, std::u16string_view message, HRESULT number) noexcept {
    auto build = [&](duk_context* c) noexcept -> duk_ret_t {
        duk_push_error_object_raw(c, DUK_ERR_ERROR, nullptr, 0, "%s", "");
        PushText(c, message.data(), message.size());
        duk_dup_top(c);
        duk_put_prop_literal(c, -3, "description");
        duk_put_prop_literal(c, -2, "message");
        duk_push_number(c, number);
        duk_put_prop_literal(c, -2, "number");
        return 1;
    };
    return SafeCall(ctx, build, 1) != kNoStack;
}

duk_ret_t ThrowError(duk_context* ctx, std::u16string_view message, HRESULT number) noexcept {
    return PushError(ctx, message, number) ? kThrowTop : DUK_RET_RANGE_ERROR;
}

ScriptFailure DescribeTop(duk_context* ctx) {
    ScriptFailure failure;
    double line = 0;
    double number = 0;
    auto read = [&](duk_context* c) noexcept -> duk_ret_t {
        if (!duk_is_object(c, -1))
            return 0;
        duk_get_prop_literal(c, -1, "lineNumber");
        line = duk_get_number_default(c, -1, 0);
        duk_get_prop_literal(c, -2, "number");
        number = duk_get_number_default(c, -1, 0);
        duk_get_prop_literal(c, -3, "description");
        if (duk_is_string(c, -1) && duk_get_length(c, -1) > 0)
            return 1;
        duk_get_prop_literal(c, -4, "message");
        return 1;
    };
    duk_int_t rc = SafeCall(ctx, read, 1);
    if (rc != kNoStack) {
        if (rc == DUK_EXEC_SUCCESS && duk_is_string(ctx, -1))
            failure.message = TextAt(ctx, -1);
        duk_pop(ctx);
    }
    duk_safe_to_string(ctx, -1);
    failure.text = TextAt(ctx, -1);
    duk_pop(ctx);
    if (failure.message.empty())
        failure.message = failure.text;
    if (line >= 1 && line < 1e9) {
        failure.line = static_cast<int>(line);
        if (failure.text.find(u"(line ") == std::u16string::npos) {
            std::string digits = std::to_string(failure.line);
            failure.text += u" (line " + std::u16string(digits.begin(), digits.end()) + u")";
        }
    }
    if (number < 0 && number >= -2147483648.0 && number == static_cast<HRESULT>(number))
        failure.number = static_cast<HRESULT>(number);
    return failure;
}

} // namespace vlm::script
