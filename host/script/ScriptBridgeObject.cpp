/*
 * Gives a script object a COM face, so that COM code can look up, read, write, call, delete and
 * enumerate its members through IDispatchEx. WrapScriptObject answers the wrapper the heap already
 * has for the object, or keeps the object alive in the heap and makes one. The wrapper turns names
 * into DISPIDs through a table of its own that only grows, and the later calls turn a DISPID back
 * into a property key. Work on the object runs as a small body inside a protected call on the
 * heap's current context, entered only after CanEnter agrees, and script exceptions come back as
 * DISP_E_EXCEPTION.
 */
#include "host/script/ScriptBridgeObject.h"

#include "host/script/ScriptValue.h"
#include "host/script/ScriptValueText.h"
#include "platform/com/ComError.h"

#include <new>
#include <string>
#include <vector>

namespace vlm::script {
namespace {

constexpr char16_t kSource[] = u"KVBScriptEngine";

// Compares bytes and folds only A to Z, so "Name" matches "nAME" while "É" and "é" stay different.
// Both sides must be in the same encoding.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// One wrapper stands for one script object. It shares ownership of the heap, so the heap object
// outlives it, and it uses pointer_ without checks, which holds only because WrapScriptObject has
// the heap keep the object under id_ first.
class ScriptObject final : public IDispatchEx, public IScriptObjectSource {
public:
    ScriptObject(std::shared_ptr<ScriptHeap> heap, void* pointer, uint32_t id) noexcept
        : heap_(std::move(heap)), pointer_(pointer), id_(id) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        // IUnknown, IDispatch and IDispatchEx all answer the same pointer, as COM identity
        // demands. MakeWrapper registers this same base with the heap and Release passes it back,
        // so the three places must go on using the IDispatchEx base.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IDispatchEx::iid)
            *ppv = static_cast<IDispatchEx*>(this);
        else if (riid == IScriptObjectSource::iid)
            *ppv = static_cast<IScriptObjectSource*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The heap does the counting down, on the counter it was given in AddWrapper, because
        // FindWrapper can hand this wrapper out again. Only a returned 0 allows the delete, which
        // also drops this wrapper's share of the heap, so no member may be touched after it.
        ULONG left = heap_->ReleaseWrapper(pointer_, id_, static_cast<IDispatchEx*>(this), refs_);
        if (left == 0)
            delete this;
        return left;
    }

    std::atomic<ULONG>& References() noexcept { return refs_; }

    // Lets a value coming back into the heap it came from be recognised as the original object.
    // Another heap, or one that is no longer open, gets null, since the pointer means nothing
    // there.
    void* HeapPointerIn(const ScriptHeap* heap) override {
        return heap == heap_.get() && heap_->IsOpen() ? pointer_ : nullptr;
    }

    // Answers no type information, so callers have to bind by name through GetIDsOfNames or
    // GetDispID.
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info)
            *info = nullptr;
        return DISP_E_BADINDEX;
    }
    // Only names[0] is looked up, in any case. Further names would be argument names, which script
    // functions do not offer here: with count 2 the member's DISPID is still filled in, ids[1]
    // stays DISPID_UNKNOWN and the result is DISP_E_UNKNOWNNAME.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !ids)
            return E_INVALIDARG;
        for (UINT i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        if (count == 0)
            return S_OK;
        if (!names[0])
            return DISP_E_UNKNOWNNAME;
        HRESULT hr = GetDispIDOf(std::u16string_view(names[0]), fdexNameCaseInsensitive, ids);
        if (FAILED(hr))
            return hr;
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT*) override {
        return InvokeEx(id, lcid, flags, params, result, excepInfo, nullptr);
    }

    HRESULT GetDispID(BSTR name, DWORD flags, DISPID* id) override {
        // The length comes from the BSTR, so a name with an embedded null stays whole, and a null
        // BSTR counts as the empty name.
        return GetDispIDOf(std::u16string_view(name ? name : u"", SysStringLen(name)), flags, id);
    }
    HRESULT InvokeEx(DISPID id, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                     IServiceProvider*) override {
        return InterfaceCall(kSource, [&] { return DoInvoke(id, flags, params, result, excepInfo); });
    }
    HRESULT DeleteMemberByName(BSTR name, DWORD flags) override {
        DISPID id = DISPID_UNKNOWN;
        // Masking the flags drops fdexNameEnsure, which would otherwise create the very member
        // that is to be deleted. A name that is not found answers S_FALSE, not an error.
        HRESULT hr = GetDispIDOf(std::u16string_view(name ? name : u"", SysStringLen(name)),
                                 flags & fdexNameCaseInsensitive, &id);
        return FAILED(hr) ? S_FALSE : DeleteMemberByDispID(id);
    }
    // An unknown DISPID, a refused deletion and a script exception all answer S_FALSE. The name
    // stays in names_, so the same DISPID reaches the property again if it is added later.
    HRESULT DeleteMemberByDispID(DISPID id) override {
        return InterfaceCall(kSource, [&]() -> HRESULT {
            std::string key;
            if (!KeyOf(id, key))
                return S_FALSE;
            bool deleted = false;
            auto remove = [&](duk_context* c) noexcept -> duk_ret_t {
                duk_push_heapptr(c, pointer_);
                deleted = duk_del_prop_lstring(c, -1, key.data(), key.size());
                return 0;
            };
            HRESULT hr = Run(remove, nullptr);
            return SUCCEEDED(hr) && deleted ? S_OK : S_FALSE;
        });
    }
    HRESULT GetMemberProperties(DISPID id, DWORD fetch, DWORD* properties) override {
        if (!properties)
            return E_POINTER;
        *properties = 0;
        return InterfaceCall(kSource, [&]() -> HRESULT {
            std::string key;
            if (!KeyOf(id, key))
                return DISP_E_UNKNOWNNAME;
            bool callable = false;
            auto read = [&](duk_context* c) noexcept -> duk_ret_t {
                duk_push_heapptr(c, pointer_);
                // This is a real property read, so a getter runs. A property that is gone reads as
                // undefined and is reported as not callable.
                duk_get_prop_lstring(c, -1, key.data(), key.size());
                callable = duk_is_callable(c, -1);
                return 0;
            };
            HRESULT hr = Run(read, nullptr);
            if (FAILED(hr))
                return hr;
            *properties =
                (fdexPropCanGet | fdexPropCanPut | (callable ? fdexPropCanCall : fdexPropCannotCall)) & fetch;
            return S_OK;
        });
    }
    HRESULT GetMemberName(DISPID id, BSTR* name) override {
        if (!name)
            return E_POINTER;
        *name = nullptr;
        // Valid DISPIDs run from 1 to names_.size(). The text comes from the table alone, so this
        // works without entering the heap and also for a deleted member.
        if (id < 1 || static_cast<std::size_t>(id) > names_.size())
            return DISP_E_UNKNOWNNAME;
        const std::u16string& text = names_[id - 1];
        *name = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetNextDispID(DWORD, DISPID id, DISPID* next) override {
        if (!next)
            return E_POINTER;
        *next = DISPID_UNKNOWN;
        // The keys are listed afresh on each call and the position is found again by name. With
        // keys a, b, c and the DISPID of b, start becomes 2 and c is next.
        return InterfaceCall(kSource, [&]() -> HRESULT {
            std::vector<std::u16string> keys;
            HRESULT hr = OwnKeys(keys);
            if (FAILED(hr))
                return hr;
            std::size_t start = 0;
            if (id != DISPID_STARTENUM) {
                if (id < 1 || static_cast<std::size_t>(id) > names_.size())
                    return S_FALSE;
                // Starting past the end means that a name no longer among the keys ends the
                // enumeration with S_FALSE.
                start = keys.size();
                for (std::size_t i = 0; i < keys.size(); ++i)
                    if (keys[i] == names_[id - 1])
                        start = i + 1;
            }
            if (start >= keys.size())
                return S_FALSE;
            *next = IdOfName(keys[start]);
            return S_OK;
        });
    }
    HRESULT GetNameSpaceParent(IUnknown** parent) override {
        if (parent)
            *parent = nullptr;
        return E_NOTIMPL;
    }

private:
    // Private, so that a wrapper can only be destroyed by its own Release.
    ~ScriptObject() = default;

    // Runs body in the heap's current context, leaving nothing on its stack. On a script
    // exception: DISP_E_EXCEPTION, with the failure when asked for.
    template <class Body> HRESULT Run(Body& body, ScriptFailure* failure) {
        HRESULT hr = heap_->CanEnter();
        if (FAILED(hr))
            return hr;
        duk_context* ctx = heap_->Current();
        heap_->Sweep(ctx);
        // One result is asked for even when body returns 0, which then leaves an undefined, so the
        // success path always has exactly one value to pop. After kNoStack there is nothing to
        // pop.
        duk_int_t rc = SafeCall(ctx, body, 1);
        if (rc == kNoStack)
            return E_OUTOFMEMORY;
        if (rc != DUK_EXEC_SUCCESS) {
            ScriptFailure described = DescribeTop(ctx);
            if (failure)
                *failure = std::move(described);
            return DISP_E_EXCEPTION;
        }
        duk_pop(ctx);
        return S_OK;
    }

    // Finds the name by exact spelling or appends it. Entries must never be removed or reordered,
    // as callers hold on to DISPIDs: the first name gets 1, which leaves 0 for DISPID_VALUE and
    // the negative numbers for COM's reserved ones.
    DISPID IdOfName(std::u16string_view name) {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name)
                return static_cast<DISPID>(i + 1);
        names_.emplace_back(name);
        return static_cast<DISPID>(names_.size());
    }

    // False for DISPID_VALUE, reserved negative DISPIDs and numbers not handed out yet. True says
    // only that the name is in the table, not that the object still has the property.
    bool KeyOf(DISPID id, std::string& key) const {
        if (id < 1 || static_cast<std::size_t>(id) > names_.size())
            return false;
        key = ToCesu(names_[id - 1]);
        return true;
    }

    // Looks for the exact name first, then in any case if allowed, and last creates it if asked
    // to. The order matters: an object with both "name" and "Name" gives each its own DISPID when
    // spelled exactly.
    HRESULT GetDispIDOf(std::u16string_view name, DWORD flags, DISPID* id) {
        if (!id)
            return E_POINTER;
        *id = DISPID_UNKNOWN;
        return InterfaceCall(kSource, [&]() -> HRESULT {
            std::string key = ToCesu(name);
            bool ensure = flags & fdexNameEnsure;
            bool anyCase = flags & fdexNameCaseInsensitive;
            std::u16string found;
            bool exists = false;
            bool exact = false; // the name as given: no text to read back
            auto look = [&](duk_context* c) noexcept -> duk_ret_t {
                duk_push_heapptr(c, pointer_);
                duk_idx_t object = duk_get_top_index(c);
                // Counts inherited and non-enumerable properties too, so a built-in method is
                // found when its spelling is exact.
                if (duk_has_prop_lstring(c, object, key.data(), key.size())) {
                    exact = true;
                    return 0;
                }
                if (anyCase) {
                    // With flags 0 this walks the enumerable keys, inherited ones included.
                    // Non-enumerable members are therefore not found under another case.
                    duk_enum(c, object, 0);
                    while (duk_next(c, -1, 0)) {
                        duk_size_t length = 0;
                        const char* candidate = duk_get_lstring(c, -1, &length);
                        // Returning 1 hands the matching key, which is on top, out of the
                        // protected call. It is copied to a std::u16string only outside, because
                        // body is noexcept and a failed allocation in it would end the process.
                        if (candidate && SameIgnoringAsciiCase(std::string_view(candidate, length), key))
                            return 1;
                        duk_pop(c);
                    }
                    duk_pop(c);
                }
                if (ensure) {
                    // The member comes into being with the value undefined, so that the DISPID has
                    // a property behind it before the caller's first put.
                    duk_push_undefined(c);
                    duk_put_prop_lstring(c, object, key.data(), key.size());
                    exact = true;
                }
                return 0;
            };
            HRESULT hr = heap_->CanEnter();
            if (FAILED(hr))
                return hr;
            duk_context* ctx = heap_->Current();
            heap_->Sweep(ctx);
            duk_int_t rc = SafeCall(ctx, look, 1);
            if (rc == kNoStack)
                return E_OUTOFMEMORY;
            if (rc == DUK_EXEC_SUCCESS && duk_is_string(ctx, -1)) {
                exists = true;
                found = TextAt(ctx, -1);
            }
            // Takes off the one result, be it the key, an undefined or the thrown error, before
            // any of the returns below.
            duk_pop(ctx);
            if (rc != DUK_EXEC_SUCCESS)
                return DISP_E_EXCEPTION;
            // The table gets the object's own spelling: asking for "NAME" where the property is
            // "name" records "name", so later calls by DISPID use a key that exists.
            if (exact)
                *id = IdOfName(name);
            else if (exists)
                *id = IdOfName(found);
            else
                return DISP_E_UNKNOWNNAME;
            return S_OK;
        });
    }

    // Appends the object's own enumerable keys in enumeration order, without inherited ones. The
    // body gathers them in a script array, and they become C++ strings after it has returned.
    HRESULT OwnKeys(std::vector<std::u16string>& keys) {
        HRESULT hr = heap_->CanEnter();
        if (FAILED(hr))
            return hr;
        auto list = [&](duk_context* c) noexcept -> duk_ret_t {
            duk_push_heapptr(c, pointer_);
            duk_enum(c, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
            duk_push_array(c);
            duk_uarridx_t n = 0;
            while (duk_next(c, -2, 0))
                duk_put_prop_index(c, -2, n++);
            return 1;
        };
        duk_context* ctx = heap_->Current();
        duk_int_t rc = SafeCall(ctx, list, 1);
        if (rc == kNoStack)
            return E_OUTOFMEMORY;
        if (rc == DUK_EXEC_SUCCESS) {
            // The array is our own: reading it runs no script code.
            duk_size_t count = duk_get_length(ctx, -1);
            for (duk_size_t i = 0; i < count; ++i) {
                duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
                keys.push_back(TextAt(ctx, -1));
                duk_pop(ctx);
            }
        }
        duk_pop(ctx);
        return rc == DUK_EXEC_SUCCESS ? S_OK : DISP_E_EXCEPTION;
    }

    // Checks the parameters, runs the operation in one protected body, then hands over either the
    // result or the error. The body reports a member that does not fit the flags through status,
    // since its own return value only counts stack results.
    HRESULT DoInvoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo) {
        // Done before any check, so the caller finds an empty result on every failure. The old
        // content is not freed, as result is an out parameter.
        if (result)
            VariantInit(result);
        if (excepInfo)
            *excepInfo = EXCEPINFO{};
        DISPPARAMS none{};
        if (!params)
            params = &none;
        if (params->cArgs > 0 && !params->rgvarg)
            return E_INVALIDARG;
        bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
        // The only named argument accepted is the single DISPID_PROPERTYPUT of a put. A put that
        // names no argument passes as well.
        if (params->cNamedArgs > 0 && !(put && params->cNamedArgs == 1 && params->rgdispidNamedArgs &&
                                        params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT))
            return DISP_E_NONAMEDARGS;
        if (put && params->cArgs == 0)
            return DISP_E_BADPARAMCOUNT;
        std::string key;
        if (id != DISPID_VALUE && !KeyOf(id, key))
            return DISP_E_MEMBERNOTFOUND;
        // The default member can be called, constructed or read, but the object itself cannot be
        // assigned to.
        if (id == DISPID_VALUE && put)
            return DISP_E_MEMBERNOTFOUND;

        // The new value of a put is not counted as an argument: a put with cArgs 1 gives argc 0.
        // The check above for cArgs 0 keeps this from wrapping round.
        UINT argc = params->cArgs - (put ? 1 : 0);
        VARIANT out;
        VariantInit(&out);
        HRESULT status = S_OK;
        auto call = [&](duk_context* c) noexcept -> duk_ret_t {
            duk_push_heapptr(c, pointer_);
            duk_idx_t object = duk_get_top_index(c);
            auto pushArguments = [&] {
                // Throws a script error when the stack cannot grow, which the protected call
                // catches. It must come before the pushes, as the number of arguments is up to the
                // caller.
                duk_require_stack(c, static_cast<duk_idx_t>(argc) + 2);
                // COM passes arguments last first and the engine wants them first to last: with
                // cArgs 3, i = 0 takes rgvarg[2] and i = 2 takes rgvarg[0].
                for (UINT i = 0; i < argc; ++i)
                    PushVariant(c, params->rgvarg[params->cArgs - 1 - i]);
            };
            if (id == DISPID_VALUE) {
                // A callable object is called or constructed even when DISPATCH_PROPERTYGET is set
                // too. The get below applies to the rest, and to a function asked for with a plain
                // get, and gives the object's primitive value.
                if ((flags & (DISPATCH_METHOD | DISPATCH_CONSTRUCT)) && duk_is_callable(c, object)) {
                    duk_dup(c, object);
                    if (flags & DISPATCH_CONSTRUCT) {
                        pushArguments();
                        duk_new(c, static_cast<duk_idx_t>(argc));
                    } else {
                        // The default call has no object it belongs to, so this is passed as
                        // undefined. A named method gets the object as this instead.
                        duk_push_undefined(c);
                        pushArguments();
                        duk_call_method(c, static_cast<duk_idx_t>(argc));
                    }
                } else if ((flags & DISPATCH_PROPERTYGET) && argc == 0) {
                    duk_dup(c, object);
                    duk_to_primitive(c, -1, DUK_HINT_NONE);
                } else {
                    status = DISP_E_MEMBERNOTFOUND;
                    return 0;
                }
            } else if (put) {
                PushVariant(c, params->rgvarg[0]);
                duk_put_prop_lstring(c, object, key.data(), key.size());
                return 0;
            } else {
                duk_get_prop_lstring(c, object, key.data(), key.size());
                // With DISPATCH_METHOD and DISPATCH_PROPERTYGET together, the value decides: a
                // function is called, while a property holding 5 is simply read when there are no
                // arguments and gives DISP_E_MEMBERNOTFOUND when there are some. A plain get of a
                // function answers the function itself.
                if ((flags & DISPATCH_METHOD) && duk_is_callable(c, -1)) {
                    duk_dup(c, object);
                    pushArguments();
                    duk_call_method(c, static_cast<duk_idx_t>(argc));
                } else if (!(flags & DISPATCH_PROPERTYGET) || argc > 0) {
                    status = DISP_E_MEMBERNOTFOUND;
                    return 0;
                }
            }
            ToVariant(c, -1, &out);
            return 0;
        };
        ScriptFailure failure;
        HRESULT hr = Run(call, &failure);
        if (hr == DISP_E_EXCEPTION) {
            // The conversion to out may have begun before the exception, so whatever it holds is
            // freed.
            VariantClear(&out);
            // A thrown value that carries no number is reported as E_FAIL, so scode is never 0 for
            // a failure. The method itself still returns DISP_E_EXCEPTION, as callers must see
            // that to read excepInfo.
            HRESULT number = failure.number ? failure.number : E_FAIL;
            if (excepInfo) {
                excepInfo->bstrSource = SysAllocString(kSource);
                excepInfo->bstrDescription =
                    SysAllocStringLen(failure.message.data(), static_cast<UINT>(failure.message.size()));
                excepInfo->scode = number;
            }
            ReportError(kSource, failure.message, number);
            return DISP_E_EXCEPTION;
        }
        if (FAILED(hr) || FAILED(status)) {
            VariantClear(&out);
            return FAILED(hr) ? hr : status;
        }
        // The plain copy moves ownership of any string or object in out to the caller, so out must
        // not be cleared on this path.
        if (result)
            *result = out;
        else
            VariantClear(&out);
        return S_OK;
    }

    std::shared_ptr<ScriptHeap> heap_;
    void* pointer_;
    uint32_t id_;
    // Starts at 1, the reference that WrapScriptObject's caller receives with a new wrapper.
    std::atomic<ULONG> refs_{1};
    std::vector<std::u16string> names_; // DISPID n names names_[n - 1]
};

// Null when the heap is no longer owned by a shared_ptr or memory runs out. It does not undo the
// caller's Keep, so the caller has to.
IDispatch* MakeWrapper(ScriptHeap& heap, void* pointer, uint32_t id) noexcept {
    std::shared_ptr<ScriptHeap> owner = heap.weak_from_this().lock();
    if (!owner)
        return nullptr;
    auto* object = new (std::nothrow) ScriptObject(std::move(owner), pointer, id);
    if (!object)
        return nullptr;
    IDispatch* wrapper = static_cast<IDispatchEx*>(object);
    heap.AddWrapper(pointer, wrapper, object->References());
    return wrapper;
}

} // namespace

IDispatch* WrapScriptObject(duk_context* ctx, duk_idx_t idx) {
    ScriptHeap& heap = ScriptHeap::Of(ctx);
    // Null for values that are not allocated on the heap, such as numbers, booleans and undefined;
    // those get no wrapper.
    void* pointer = duk_get_heapptr(ctx, idx);
    if (!pointer)
        return nullptr;
    // Looking first keeps one wrapper per script object, so COM code comparing identities sees the
    // same object each time.
    if (IDispatch* found = heap.FindWrapper(pointer))
        return found;
    // Keeping comes before the wrapper exists, as it relies on the object staying alive from the
    // start. If no wrapper can be made, the entry is given back before the throw, or the object
    // would stay alive for nothing.
    uint32_t id = heap.Keep(ctx, idx);
    IDispatch* wrapper = MakeWrapper(heap, pointer, id);
    if (!wrapper) {
        heap.Unkeep(id);
        duk_push_error_object_raw(ctx, DUK_ERR_RANGE_ERROR, nullptr, 0, "%s", "out of memory");
        // Does not return. The locals here are plain pointers and numbers, so nothing is lost if
        // the engine leaves the function without running destructors.
        duk_throw(ctx);
    }
    return wrapper;
}

} // namespace vlm::script
