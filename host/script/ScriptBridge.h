// The Duktape heap behind one script engine object, and the rules for calling into it.
//
// Duktape reports errors with longjmp, which skips C++ destructors. So C++ code that holds
// objects with destructors calls Duktape only through SafeCall (or duk_pcall), or calls that
// cannot throw (reading values, pushing primitives). The bodies that SafeCall runs keep to plain
// data and noexcept helpers, and a native function that Duktape calls is a thin shim that throws
// only after its C++ work has returned (see NativeShim). Out of memory inside Duktape is the one
// error these rules let through, at the price of a leak.
//
// COM reaches script objects later, from outside any Duktape call: through ScriptHeap::Current()
// (the context of the innermost native call or run, else the main one), only on the heap's
// thread (the one that last compiled or ran its engine's script), and never from within a
// finalizer. Releasing a script object is safe from anywhere: the heap lets go of it at its next
// safe point (Sweep).
#pragma once

#include "platform/com/DescribedMember.h"
#include "platform/com/TypeInfo.h"

#include <duktape.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vlm::script {

using MemberKind = vlm::DescribedMember;

class ScriptHeap : public std::enable_shared_from_this<ScriptHeap> {
public:
    // A new heap with the bridge's helpers in its stash; null when Duktape cannot create one.
    static std::shared_ptr<ScriptHeap> Create();
    // The heap stash keys of the realm's global object and of the function that empties a run's
    // global (ScriptEngine.h); arrays, as the _literal calls take their size.
    static constexpr char kRealmGlobal[] = "realmGlobal";
    static constexpr char kGlobalEmptier[] = "globalEmptier";
    // Object.isExtensible as it was before any script ran.
    static constexpr char kIsExtensible[] = "isExtensible";
    ~ScriptHeap();
    ScriptHeap(const ScriptHeap&) = delete;
    ScriptHeap& operator=(const ScriptHeap&) = delete;

    static ScriptHeap& Of(duk_context* ctx) noexcept;

    // Destroys the Duktape heap, running every finalizer. Script objects handed out stay safe to
    // call (E_UNEXPECTED) and to release.
    void Close() noexcept;
    bool IsOpen() const noexcept { return main_ != nullptr; }
    duk_context* Main() const noexcept { return main_; }

    duk_context* Current() const noexcept { return current_; }
    class CurrentScope {
    public:
        CurrentScope(ScriptHeap& heap, duk_context* ctx) noexcept : heap_(heap), saved_(heap.current_) {
            heap.current_ = ctx;
        }
        ~CurrentScope() { heap_.current_ = saved_; }
        CurrentScope(const CurrentScope&) = delete;
        CurrentScope& operator=(const CurrentScope&) = delete;

    private:
        ScriptHeap& heap_;
        duk_context* saved_;
    };

    // S_OK when COM may call into the heap now; E_UNEXPECTED when it is closed or finalizing,
    // RPC_E_WRONG_THREAD from another thread than the heap's.
    HRESULT CanEnter() const noexcept;
    // Makes the calling thread the heap's. Only for the engine, while no script code runs.
    void Adopt() noexcept { owner_ = std::this_thread::get_id(); }

    // Finalizers release COM objects, whose code must not call back into the heap meanwhile.
    class FinalizerScope {
    public:
        explicit FinalizerScope(ScriptHeap& heap) noexcept : heap_(heap) { ++heap.finalizing_; }
        ~FinalizerScope() { --heap_.finalizing_; }
        FinalizerScope(const FinalizerScope&) = delete;
        FinalizerScope& operator=(const FinalizerScope&) = delete;

    private:
        ScriptHeap& heap_;
    };

    // How many COM objects the heap's script values hold (PushComObject counts them in, their
    // finalizer out): a count that a run leaves higher than it found means garbage cycles keep some.
    std::size_t ComObjects() const noexcept { return comObjects_; }
    void ComObjectMade() noexcept { ++comObjects_; }
    void ComObjectGone() noexcept { --comObjects_; }

    // Script objects held by COM. Keep (a body: it may throw out of memory) stores the value at
    // idx in the stash under a new id; Unkeep lets go of it at the next Sweep.
    uint32_t Keep(duk_context* ctx, duk_idx_t idx);
    void Unkeep(uint32_t id) noexcept;
    // Drops what Unkeep queued. Called from C++ frames at safe points.
    void Sweep(duk_context* ctx) noexcept;

    // The COM wrapper of a script object, found by the object's heap pointer: a new reference or
    // null. A wrapper registers itself with its count once made and leaves through ReleaseWrapper,
    // under the lock under which FindWrapper adds a reference only to a count above 0, so a wrapper
    // found is never one on its way out, and a Release that leaves a count above 0 takes no lock.
    IDispatch* FindWrapper(void* heapPtr) noexcept;
    // How many script objects COM holds now.
    std::size_t Wrappers() noexcept;
    void AddWrapper(void* heapPtr, IDispatch* wrapper, std::atomic<ULONG>& refs) noexcept;
    // The count after one Release of a wrapper; at 0 it is forgotten and its object unkept.
    ULONG ReleaseWrapper(void* heapPtr, uint32_t id, IDispatch* wrapper, std::atomic<ULONG>& refs) noexcept;

    // The proxy handler and the finalizer of every COM value (ScriptBridgeCom.h), which the stash
    // keeps reachable, for duk_push_heapptr: no stash lookup for each value made.
    void* ComHandler() const noexcept { return comHandler_; }
    void* ComFinalizer() const noexcept { return comFinalizer_; }
    // The realm's global object and the Object constructor as they were before any script ran, which the
    // stash keeps reachable.
    void* RealmGlobal() const noexcept { return realmGlobal_; }
    void* ObjectConstructor() const noexcept { return objectConstructor_; }
    void* IsExtensible() const noexcept { return isExtensible_; } // kIsExtensible's

    // The member kinds that info describes for id (info may be null: nothing is described).
    MemberKind KindOf(ITypeInfo* info, DISPID id);
    // The id an object that info describes gave for the name (its script bytes), when info describes that
    // member: objects one type information describes answer its ids. Learn says whether it was kept.
    bool DescribedId(ITypeInfo* info, std::string_view name, DISPID& id) const noexcept;
    bool LearnDescribedId(ITypeInfo* info, std::string_view name, DISPID id);

private:
    ScriptHeap() = default;
    static void Fatal(void* udata, const char* message);
    void UnkeepLocked(uint32_t id) noexcept;

    duk_context* main_ = nullptr;
    duk_context* current_ = nullptr;
    void* comHandler_ = nullptr;
    void* comFinalizer_ = nullptr;
    void* realmGlobal_ = nullptr;
    void* objectConstructor_ = nullptr;
    void* isExtensible_ = nullptr;
    std::thread::id owner_ = std::this_thread::get_id();
    int finalizing_ = 0;
    std::size_t comObjects_ = 0;
    uint32_t nextId_ = 1;
    void* kept_ = nullptr;          // the stash's array of kept objects, by id
    std::vector<uint32_t> freeIds_; // ids whose objects Sweep let go of, for Keep to give again

    std::mutex mutex_; // guards what Release may reach from any thread: the two below
    std::vector<uint32_t> unkept_;
    std::atomic<bool> unkeptWaiting_{false}; // unkept_ holds some: set under the lock
    struct Wrapper {
        IDispatch* wrapper;
        std::atomic<ULONG>* refs;
    };
    std::unordered_map<void*, Wrapper> wrappers_;

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept {
            return std::hash<std::string_view>{}(name);
        }
    };
    struct Described {
        ComPtr<ITypeInfo> info;
        std::unordered_map<DISPID, MemberKind> members;
        std::unordered_map<std::string, DISPID, NameHash, std::equal_to<>> ids; // by the name's script bytes
    };
    Described& DescribedBy(ITypeInfo* info);
    std::unordered_map<ITypeInfo*, Described> kinds_;
};

// The heap of the script engines that share one: made at the first Get, closed when the last engine
// lets go of it (script objects handed out keep the ScriptHeap, which answers E_UNEXPECTED then).
class SharedScriptHeap {
public:
    SharedScriptHeap() = default;
    ~SharedScriptHeap();
    SharedScriptHeap(const SharedScriptHeap&) = delete;
    SharedScriptHeap& operator=(const SharedScriptHeap&) = delete;

    // Null when Duktape cannot create the heap.
    ScriptHeap* Get();

private:
    std::shared_ptr<ScriptHeap> heap_;
};

// Runs body(ctx) under duk_safe_call: whatever it throws comes back as a failure code with the
// error value on top, in place of its nrets results; kNoStack, with nothing pushed, when the value
// stack cannot hold the results.
inline constexpr duk_int_t kNoStack = -1;
template <class Body> duk_int_t SafeCall(duk_context* ctx, Body& body, duk_idx_t nrets = 1) noexcept {
    if (!duk_check_stack(ctx, nrets + 4))
        return kNoStack;
    return duk_safe_call(
        ctx, [](duk_context* c, void* udata) -> duk_ret_t { return (*static_cast<Body*>(udata))(c); }, &body,
        0, nrets);
}

// What a native function's C++ part returns when it has left an error value on top to throw.
inline constexpr duk_ret_t kThrowTop = -1000;

// A Duktape native function over a C++ body: the body's C++ objects are gone before the shim
// throws the error it left.
template <duk_ret_t (*Body)(duk_context*) noexcept> duk_ret_t NativeShim(duk_context* ctx) {
    duk_ret_t rc = Body(ctx);
    if (rc == kThrowTop)
        return duk_throw(ctx);
    return rc;
}

// Pushes a new Error carrying message and, like the errors of Windows script engines, the
// properties "description" (the message) and "number" (the HRESULT). Never throws: when building
// it fails the value on top is the error that stopped it, which serves as well; false when not
// even that could be pushed.
bool PushError(duk_context* ctx, std::u16string_view message, HRESULT number) noexcept;
// For a native function's C++ part: pushes the error and says to throw it.
duk_ret_t ThrowError(duk_context* ctx, std::u16string_view message, HRESULT number) noexcept;

// Pushes a string from UTF-16 text. A body (throws only out of memory).
void PushText(duk_context* ctx, const OLECHAR* text, std::size_t length);
// The string at idx (which must be a string) as UTF-16.
std::u16string TextAt(duk_context* ctx, duk_idx_t idx);

// A thrown value, described: text is "TypeError: message (line N)" for errors and the value's
// string for other values; message is what an error says alone (its "description", which errors
// from COM calls carry, else its "message"), for EXCEPINFO, so an error crossing the bridge
// several times keeps one message. Pops the value. Never throws.
struct ScriptFailure {
    std::u16string text;
    std::u16string message;
    int line = 0;
    HRESULT number = 0; // an error's "number" property when it is a failure HRESULT, else 0
};
ScriptFailure DescribeTop(duk_context* ctx);

} // namespace vlm::script
