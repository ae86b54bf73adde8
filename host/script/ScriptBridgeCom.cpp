#include "host/script/ScriptBridgeCom.h"

#include "host/script/ScriptValue.h"
#include "host/script/ScriptValueText.h"
#include "platform/com/DispatchEx.h"
#include "platform/com/ScriptCall.h"
#include "platform/com/VariantHolder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vlm::script {
namespace {

// Hidden symbols: keys no script can reach. Arrays, as the _literal calls take their size and keep the
// interned key for the next call, which a key read as a C string looks up again every time.
constexpr char kComHolderKey[] = "\xFFvlmCom";
constexpr char kMemberTargetKey[] = "\xFFvlmTarget";
constexpr char kMemberRefKey[] = "\xFFvlmRef";
constexpr char kMemberCacheKey[] = "\xFFvlmMembers";

// The members a record gives functions for: far more than any object's names, while a script that reads
// names without end cannot grow the table without end.
constexpr std::size_t kMembersPerRecord = std::size_t{1} << 16;

// Numbers the records: a member function works only on the record it was read from, also when its value
// answers for another object since (ArmComSlot).
std::atomic<std::uint64_t> nextComRecordSerial{1};

// Our own bits beside the DISPATCH_ flags of a member function: the two readers of the default
// member that stand in for toString and valueOf. All of them fit the function's 16-bit magic, which
// costs no property.
constexpr uint32_t kToString = 0x100;
constexpr uint32_t kValueOf = 0x200;

// Looks names up by the script's own bytes, so a known name costs no decoding.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
        return std::hash<std::string_view>{}(name);
    }
};

} // namespace

// The one reference a wrapper holds is on dispatch when it has one, else on object.
struct ComRecord {
    std::uint64_t serial = nextComRecordSerial.fetch_add(1);
    ComPtr<IUnknown> held;
    IUnknown* object = nullptr;
    IDispatch* dispatch = nullptr;
    ComPtr<ITypeInfo> info;
    bool infoAsked = false;
    std::unordered_map<std::string, DISPID, NameHash, std::equal_to<>> ids; // by the name's script bytes
    // The members read as functions, each name once. While cachesMembers, a member read again keeps its
    // function (the holder's member array holds it alive, at the member's index).
    struct Member {
        DISPID id;
        uint32_t flags;
        std::string name; // the script's bytes
        void* function = nullptr;
    };
    bool cachesMembers = false;
    bool membersKept = false; // the holder's member array is this record's
    std::vector<Member> members;

    ITypeInfo* Info() {
        if (!info && !infoAsked && dispatch) {
            infoAsked = true;
            UINT count = 0;
            if (SUCCEEDED(dispatch->GetTypeInfoCount(&count)) && count > 0)
                dispatch->GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf());
        }
        return info.Get();
    }

    // An IDispatchEx object may gain names later, so only its known names are remembered. A name of a member
    // that the type information describes is the heap's to remember, for every object it describes.
    HRESULT IdOf(ScriptHeap& heap, std::string_view key, DISPID& id) {
        ITypeInfo* described = Info();
        if (described && heap.DescribedId(described, key, id))
            return S_OK;
        auto it = ids.find(key);
        if (it != ids.end()) {
            id = it->second;
            return id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
        }
        const std::u16string name = FromCesu(key);
        LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
        id = DISPID_UNKNOWN;
        HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (FAILED(hr))
            id = DISPID_UNKNOWN;
        if (id != DISPID_UNKNOWN && described && heap.LearnDescribedId(described, key, id))
            return S_OK;
        ComPtr<IDispatchEx> expando;
        if (id != DISPID_UNKNOWN || FAILED(QueryInterfaceTo(dispatch, expando)))
            ids.emplace(key, id);
        return id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    }
};

// The slot sits on a holder object that only the value's target reaches.
struct ComSlot {
    ComRecord* record = nullptr;
    bool cachesMembers = false;
};
static_assert(std::is_trivially_destructible_v<ComSlot>,
              "the buffer it lives in is freed without a destructor");

// What a member function calls, in a buffer of its own: one property read per call finds it. The function
// also holds the value's target, which keeps the slot's holder alive.
struct MemberRef {
    ComSlot* slot;
    std::uint64_t serial;
    std::size_t index;
};
static_assert(std::is_trivially_destructible_v<MemberRef>,
              "the buffer it lives in is freed without a destructor");

namespace {

// The slot of the value at idx; null for another value. Once its holder is finalized the slot holds
// no record. A COM value and its target are callable, so another object (a script's variable handed to
// COM) is told apart without a look-up of the holder along its prototypes.
ComSlot* SlotOf(duk_context* ctx, duk_idx_t idx) {
    if (!duk_is_function(ctx, idx))
        return nullptr;
    duk_get_prop_literal(ctx, idx, kComHolderKey);
    auto* slot = static_cast<ComSlot*>(duk_get_buffer_data(ctx, -1, nullptr));
    duk_pop(ctx);
    return slot;
}

ComRecord* RecordOf(duk_context* ctx, duk_idx_t idx) {
    ComSlot* slot = SlotOf(ctx, idx);
    return slot ? slot->record : nullptr;
}

void DeleteRecord(ScriptHeap& heap, ComRecord* record) noexcept {
    ScriptHeap::FinalizerScope finalizing(heap);
    delete record;
    heap.ComObjectGone();
}

// Finalizes a holder: lets go of its slot's record, so a second call finds none. The slot itself is
// the holder's data, which the garbage collection frees once nothing reaches the holder.
duk_ret_t FinalizeCom(duk_context* ctx) {
    auto* slot = static_cast<ComSlot*>(duk_get_buffer_data(ctx, 0, nullptr));
    if (slot)
        ReleaseComSlot(ScriptHeap::Of(ctx), *slot);
    return 0;
}

// The proxy's target; scripts never reach it, the apply trap stands in front of it.
duk_ret_t TargetStub(duk_context*) {
    return 0;
}

// Owns the arguments of one call, in DISPPARAMS order (last argument first). The few that most calls pass
// take no allocation.
struct Arguments {
    static constexpr std::size_t kInline = 4;
    explicit Arguments(std::size_t count)
        : spill(count > kInline ? std::make_unique<VARIANT[]>(count) : nullptr),
          values(spill ? spill.get() : few.data(), count) {
        for (VARIANT& v : values)
            VariantInit(&v);
    }
    ~Arguments() {
        for (VARIANT& v : values)
            VariantClear(&v);
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    std::array<VARIANT, kInline> few;
    std::unique_ptr<VARIANT[]> spill;
    std::span<VARIANT> values;
};

// Runs body with one result slot: 0 when it succeeded (the slot popped), else what the native
// function returns to throw.
template <class Body> duk_ret_t Protected(duk_context* ctx, Body& body) noexcept {
    duk_int_t rc = SafeCall(ctx, body, 1);
    if (rc == kNoStack)
        return DUK_RET_RANGE_ERROR;
    if (rc != DUK_EXEC_SUCCESS)
        return kThrowTop;
    duk_pop(ctx);
    return 0;
}

duk_ret_t ConvertStack(duk_context* ctx, duk_idx_t first, Arguments& args) noexcept {
    auto count = static_cast<duk_idx_t>(args.values.size());
    if (count == 0) // most calls, as message.Parse(): no protected call for nothing to convert
        return 0;
    auto convert = [&](duk_context* c) noexcept -> duk_ret_t {
        for (duk_idx_t i = 0; i < count; ++i)
            ToVariant(c, first + i, &args.values[count - 1 - i]);
        return 0;
    };
    return Protected(ctx, convert);
}

duk_ret_t ConvertArray(duk_context* ctx, duk_idx_t array, Arguments& args) noexcept {
    auto count = static_cast<duk_uarridx_t>(args.values.size());
    auto convert = [&](duk_context* c) noexcept -> duk_ret_t {
        for (duk_uarridx_t i = 0; i < count; ++i) {
            duk_get_prop_index(c, array, i);
            ToVariant(c, -1, &args.values[count - 1 - i]);
            duk_pop(c);
        }
        return 0;
    };
    return Protected(ctx, convert);
}

duk_ret_t ReturnVariant(duk_context* ctx, const VARIANT& value) noexcept {
    auto push = [&](duk_context* c) noexcept -> duk_ret_t {
        PushVariant(c, value);
        return 1;
    };
    duk_int_t rc = SafeCall(ctx, push, 1);
    if (rc == kNoStack)
        return DUK_RET_RANGE_ERROR;
    return rc == DUK_EXEC_SUCCESS ? 1 : kThrowTop;
}

using Outcome = ScriptCallOutcome;

Outcome Call(IDispatch* dispatch, DISPID id, WORD flags, Arguments& args, VARIANT* result) {
    return InvokeForScript(dispatch, id, flags, args.values, result);
}

// name: the member's script bytes.
std::u16string FailureText(const Outcome& outcome, std::string_view name) {
    return ScriptCallFailureText(outcome, outcome.description.empty() ? FromCesu(name) : std::u16string());
}

duk_ret_t ThrowOutcome(duk_context* ctx, const Outcome& outcome, std::string_view name) noexcept {
    try {
        return ThrowError(ctx, FailureText(outcome, name), outcome.number);
    } catch (...) {
        return DUK_RET_ERROR;
    }
}

// Calls the member and returns its result to the script, or throws its failure.
duk_ret_t Invoke(duk_context* ctx, ComRecord& record, DISPID id, WORD flags, Arguments& args,
                 std::string_view name) {
    Variant result;
    Outcome outcome = Call(record.dispatch, id, flags, args, result.Get());
    if (FAILED(outcome.hr))
        return ThrowOutcome(ctx, outcome, name);
    return ReturnVariant(ctx, *result);
}

// A function that invokes the member of a get trap's target and key (arguments 0 and 1), whose slot is slot.
duk_ret_t PushMemberFunction(duk_context* ctx, ComSlot& slot, DISPID id, uint32_t flags,
                             std::string_view name);

// The value of the default member: what toString and valueOf give when the object names neither.
duk_ret_t DefaultValue(duk_context* ctx, ComRecord& record, bool asText) {
    Arguments none(0);
    Variant value;
    Outcome outcome = Call(record.dispatch, DISPID_VALUE, DISPATCH_PROPERTYGET, none, value.Get());
    auto push = [&](duk_context* c) noexcept -> duk_ret_t {
        if (FAILED(outcome.hr)) {
            // valueOf answering an object sends ToPrimitive on to toString.
            if (asText)
                duk_push_string(c, "[object Object]");
            else
                duk_push_this(c);
            return 1;
        }
        PushVariant(c, *value);
        if (asText)
            duk_to_string(c, -1);
        return 1;
    };
    duk_int_t rc = SafeCall(ctx, push, 1);
    if (rc == kNoStack)
        return DUK_RET_RANGE_ERROR;
    return rc == DUK_EXEC_SUCCESS ? 1 : kThrowTop;
}

struct Entry {
    ScriptHeap& heap;
    ScriptHeap::CurrentScope current;
    explicit Entry(duk_context* ctx) : heap(ScriptHeap::Of(ctx)), current(heap, ctx) { heap.Sweep(ctx); }
};

template <class Body> duk_ret_t Guarded(duk_context* ctx, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ThrowError(ctx, u"Out of memory", E_OUTOFMEMORY);
    } catch (...) {
        return ThrowError(ctx, u"Unexpected failure", E_FAIL);
    }
}

bool IsName(duk_context* ctx, duk_idx_t idx) {
    return duk_is_string(ctx, idx) && !duk_is_symbol(ctx, idx);
}

// The bytes of the name at idx, valid while it stays on the stack.
std::string_view NameAt(duk_context* ctx, duk_idx_t idx) {
    duk_size_t length = 0;
    const char* bytes = duk_get_lstring(ctx, idx, &length);
    return bytes ? std::string_view(bytes, length) : std::string_view();
}

duk_ret_t TrapGet(duk_context* ctx) noexcept {
    return Guarded(ctx, [&]() -> duk_ret_t {
        Entry entry(ctx);
        ComSlot* slot = SlotOf(ctx, 0);
        ComRecord* record = slot ? slot->record : nullptr;
        if (!record || !record->dispatch || !IsName(ctx, 1)) {
            duk_push_undefined(ctx);
            return 1;
        }
        const std::string_view name = NameAt(ctx, 1);
        DISPID id = DISPID_UNKNOWN;
        if (FAILED(record->IdOf(entry.heap, name, id))) {
            if (name == "toString" || name == "valueOf")
                return PushMemberFunction(ctx, *slot, DISPID_VALUE, name == "toString" ? kToString : kValueOf,
                                          name);
            duk_push_undefined(ctx);
            return 1;
        }
        MemberKind kind = entry.heap.KindOf(record->Info(), id);
        if (kind.described) {
            if (kind.get && kind.getParams == 0) {
                Arguments none(0);
                return Invoke(ctx, *record, id, DISPATCH_PROPERTYGET, none, name);
            }
            if (kind.get || kind.method)
                return PushMemberFunction(ctx, *slot, id,
                                          kind.get ? DISPATCH_METHOD | DISPATCH_PROPERTYGET : DISPATCH_METHOD,
                                          name);
            duk_push_undefined(ctx);
            return 1;
        }
        Arguments none(0);
        Variant value;
        Outcome outcome = Call(record->dispatch, id, DISPATCH_PROPERTYGET, none, value.Get());
        switch (outcome.hr) {
        case DISP_E_MEMBERNOTFOUND:
        case DISP_E_BADPARAMCOUNT:
        case DISP_E_PARAMNOTOPTIONAL:
            return PushMemberFunction(ctx, *slot, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, name);
        default:
            if (FAILED(outcome.hr))
                return ThrowOutcome(ctx, outcome, name);
            return ReturnVariant(ctx, *value);
        }
    });
}

duk_ret_t TrapSet(duk_context* ctx) noexcept {
    return Guarded(ctx, [&]() -> duk_ret_t {
        Entry entry(ctx);
        ComRecord* record = RecordOf(ctx, 0);
        if (!record || !record->dispatch || !IsName(ctx, 1))
            return ThrowError(ctx, u"Object doesn't support this property or method", DISP_E_MEMBERNOTFOUND);
        const std::string_view name = NameAt(ctx, 1);
        DISPID id = DISPID_UNKNOWN;
        if (FAILED(record->IdOf(entry.heap, name, id))) {
            ComPtr<IDispatchEx> expando;
            Bstr text(FromCesu(name));
            if (FAILED(QueryInterfaceTo(record->dispatch, expando)) ||
                FAILED(expando->GetDispID(text.Get(), fdexNameEnsure | fdexNameCaseSensitive, &id)))
                return ThrowOutcome(ctx, Outcome{DISP_E_UNKNOWNNAME, DISP_E_UNKNOWNNAME, {}}, name);
        }
        Arguments value(1);
        if (duk_ret_t rc = ConvertStack(ctx, 2, value))
            return rc;
        bool isObject = value.values[0].vt == VT_DISPATCH || value.values[0].vt == VT_UNKNOWN;
        MemberKind kind = entry.heap.KindOf(record->Info(), id);
        bool byRef = kind.described && kind.putRef && (!kind.put || isObject);
        Outcome outcome = Call(record->dispatch, id, byRef ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT,
                               value, nullptr);
        if (!kind.described && outcome.hr == DISP_E_MEMBERNOTFOUND && isObject)
            outcome = Call(record->dispatch, id, DISPATCH_PROPERTYPUTREF, value, nullptr);
        if (FAILED(outcome.hr))
            return ThrowOutcome(ctx, outcome, name);
        duk_push_true(ctx);
        return 1;
    });
}

duk_ret_t TrapHas(duk_context* ctx) noexcept {
    return Guarded(ctx, [&]() -> duk_ret_t {
        Entry entry(ctx);
        ComRecord* record = RecordOf(ctx, 0);
        DISPID id = DISPID_UNKNOWN;
        bool known = record && record->dispatch && IsName(ctx, 1) &&
                     SUCCEEDED(record->IdOf(entry.heap, NameAt(ctx, 1), id));
        duk_push_boolean(ctx, known);
        return 1;
    });
}

duk_ret_t TrapDelete(duk_context* ctx) noexcept {
    duk_push_false(ctx);
    return 1;
}

duk_ret_t TrapApply(duk_context* ctx) noexcept {
    return Guarded(ctx, [&]() -> duk_ret_t {
        Entry entry(ctx);
        ComRecord* record = RecordOf(ctx, 0);
        if (!record || !record->dispatch)
            return ThrowError(ctx, u"Object doesn't support this action", DISP_E_MEMBERNOTFOUND);
        Arguments args(duk_is_array(ctx, 2) ? duk_get_length(ctx, 2) : 0);
        if (duk_ret_t rc = ConvertArray(ctx, 2, args))
            return rc;
        return Invoke(ctx, *record, DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, "");
    });
}

duk_ret_t CallMember(duk_context* ctx) noexcept {
    return Guarded(ctx, [&]() -> duk_ret_t {
        Entry entry(ctx);
        duk_idx_t argc = duk_get_top(ctx);
        duk_push_current_function(ctx);
        duk_get_prop_literal(ctx, argc, kMemberRefKey);
        const auto* ref = static_cast<const MemberRef*>(duk_get_buffer(ctx, -1, nullptr));
        ComRecord* record = ref ? ref->slot->record : nullptr;
        const std::uint64_t serial = ref ? ref->serial : 0;
        const std::size_t index = ref ? ref->index : 0;
        auto flags = static_cast<uint32_t>(duk_get_current_magic(ctx));
        duk_pop_2(ctx);
        if (!record || !record->dispatch || record->serial != serial)
            return ThrowError(ctx, u"Object doesn't support this action", DISP_E_MEMBERNOTFOUND);
        if (flags & (kToString | kValueOf))
            return DefaultValue(ctx, *record, flags & kToString);
        // Copied: the call may let go of the record, or read members that grow its table.
        const ComRecord::Member& member = record->members[index];
        const DISPID id = member.id;
        const std::string name = member.name;
        Arguments args(static_cast<std::size_t>(argc));
        if (duk_ret_t rc = ConvertStack(ctx, 0, args))
            return rc;
        Variant result;
        const Outcome outcome = Call(record->dispatch, id, static_cast<WORD>(flags), args, result.Get());
        if (FAILED(outcome.hr))
            return ThrowOutcome(ctx, outcome, name);
        return ReturnVariant(ctx, *result);
    });
}

// Keeps the function on top alive on the holder for member index; the record's first one starts a new
// member array, so the functions of the objects the value answered for before are let go.
void KeepMember(duk_context* ctx, ComRecord& record, std::size_t index) {
    duk_get_prop_literal(ctx, 0, kComHolderKey);
    if (!record.membersKept) {
        duk_push_bare_array(ctx);
        duk_dup_top(ctx);
        duk_put_prop_literal(ctx, -3, kMemberCacheKey);
        record.membersKept = true;
    } else {
        duk_get_prop_literal(ctx, -1, kMemberCacheKey);
    }
    duk_dup(ctx, -3);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(index));
    duk_pop_2(ctx);
    record.members[index].function = duk_get_heapptr(ctx, -1);
}

// The index of the member in record's table, added when new; false when the table is full.
bool MemberIndex(ComRecord& record, DISPID id, uint32_t flags, std::string_view name, std::size_t& index,
                 bool& readBefore) {
    for (index = 0; index < record.members.size(); ++index) {
        const ComRecord::Member& m = record.members[index];
        if (m.id == id && m.flags == flags && m.name == name) {
            readBefore = true;
            return true;
        }
    }
    readBefore = false;
    if (record.members.size() >= kMembersPerRecord)
        return false;
    record.members.push_back({id, flags, std::string(name)});
    return true;
}

duk_ret_t PushMemberFunction(duk_context* ctx, ComSlot& slot, DISPID id, uint32_t flags,
                             std::string_view name) {
    if (!slot.record) // let go of by the call that asked for the member
        return ThrowError(ctx, u"Object doesn't support this action", DISP_E_MEMBERNOTFOUND);
    ComRecord& record = *slot.record;
    std::size_t index = 0;
    bool readBefore = false;
    if (!MemberIndex(record, id, flags, name, index, readBefore))
        return ThrowError(ctx, u"Out of memory", E_OUTOFMEMORY);
    if (void* function = record.members[index].function) {
        duk_push_heapptr(ctx, function);
        return 1;
    }
    // A member read once per object, as a message's for each run, is not worth keeping.
    const bool keep = record.cachesMembers && readBefore;
    auto make = [&](duk_context* c) noexcept -> duk_ret_t {
        duk_push_c_function(c, NativeShim<CallMember>, DUK_VARARGS);
        duk_dup(c, 0);
        duk_put_prop_literal(c, -2, kMemberTargetKey);
        new (duk_push_fixed_buffer(c, sizeof(MemberRef))) MemberRef{&slot, record.serial, index};
        duk_put_prop_literal(c, -2, kMemberRefKey);
        duk_set_magic(c, -1, static_cast<duk_int_t>(flags));
        if (keep) {
            duk_freeze(c, -1);
            KeepMember(c, record, index);
        }
        return 1;
    };
    duk_int_t rc = SafeCall(ctx, make, 1);
    if (rc == kNoStack)
        return DUK_RET_RANGE_ERROR;
    return rc == DUK_EXEC_SUCCESS ? 1 : kThrowTop;
}

ComRecord* NewRecord(IUnknown* object, IDispatch* dispatch, ITypeInfo* info) noexcept {
    auto* record = new (std::nothrow) ComRecord;
    if (record) {
        record->held = dispatch ? static_cast<IUnknown*>(dispatch) : object;
        record->object = object;
        record->dispatch = dispatch;
        record->info = info;
    }
    return record;
}

} // namespace

ComSlot* PushComObject(duk_context* ctx, IUnknown* object, IDispatch* dispatch, ITypeInfo* info) {
    ScriptHeap& heap = ScriptHeap::Of(ctx);
    duk_push_c_function(ctx, TargetStub, DUK_VARARGS);
    // The holder is a buffer object over the slot, which only the target reaches: a trap finds the slot on
    // the target with one look-up, and it stays valid for as long as the target can be reached. The
    // finalizer is the holder's: a script reaches the target's own through the value (Duktape.fin), and
    // replacing it would keep the object forever.
    auto* slot = new (duk_push_fixed_buffer(ctx, sizeof(ComSlot))) ComSlot;
    duk_push_buffer_object(ctx, -1, 0, sizeof(ComSlot), DUK_BUFOBJ_ARRAYBUFFER);
    duk_remove(ctx, -2);
    duk_push_heapptr(ctx, heap.ComFinalizer());
    duk_set_finalizer(ctx, -2);
    if (!ArmComSlot(heap, *slot, object, dispatch, info)) {
        duk_push_error_object_raw(ctx, DUK_ERR_RANGE_ERROR, nullptr, 0, "%s", "out of memory");
        duk_throw(ctx);
    }
    duk_put_prop_literal(ctx, -2, kComHolderKey);
    // Frozen, neither the value nor its target takes a script's own properties, prototype or
    // finalizer, so a value the engine keeps for its next runs carries nothing of an earlier one.
    duk_freeze(ctx, -1);
    duk_push_heapptr(ctx, heap.ComHandler());
    duk_push_proxy(ctx, 0);
    duk_freeze(ctx, -1);
    return slot;
}

void ReleaseComSlot(ScriptHeap& heap, ComSlot& slot) noexcept {
    if (ComRecord* record = std::exchange(slot.record, nullptr))
        DeleteRecord(heap, record);
}

bool ArmComSlot(ScriptHeap& heap, ComSlot& slot, IUnknown* object, IDispatch* dispatch,
                ITypeInfo* info) noexcept {
    ReleaseComSlot(heap, slot);
    slot.record = NewRecord(object, dispatch, info);
    if (!slot.record)
        return false;
    slot.record->cachesMembers = slot.cachesMembers;
    heap.ComObjectMade();
    return true;
}

void CacheMemberFunctions(ComSlot& slot) noexcept {
    slot.cachesMembers = true;
    if (slot.record)
        slot.record->cachesMembers = true;
}

bool FindMemberCall(ScriptHeap& heap, ComSlot& slot, std::string_view name, MemberCall& call,
                    FoundMember& found) noexcept {
    try {
        ComRecord* record = slot.record;
        if (!record || !record->dispatch)
            return false;
        // A described member stays what it is for as long as the record answers for its object.
        if (found.serial != record->serial) {
            DISPID id = DISPID_UNKNOWN;
            if (FAILED(record->IdOf(heap, name, id)))
                return false;
            const MemberKind kind = heap.KindOf(record->Info(), id);
            if (!kind.described || (kind.get && kind.getParams == 0) || !(kind.get || kind.method))
                return false;
            found = {record->serial, id,
                     static_cast<WORD>(kind.get ? DISPATCH_METHOD | DISPATCH_PROPERTYGET : DISPATCH_METHOD)};
        }
        call.dispatch = record->dispatch;
        call.id = found.id;
        call.flags = found.flags;
        return true;
    } catch (...) {
        return false;
    }
}

HRESULT InvokeMemberCall(const MemberCall& call, std::span<VARIANT> args) noexcept {
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    UINT argErr = 0;
    HRESULT hr = E_FAIL;
    try {
        hr = call.dispatch->Invoke(call.id, IID_NULL, 0, call.flags, &params, &result, &info, &argErr);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_FAIL;
    }
    VariantClear(&result);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return hr;
}

ComObjectRef ComObjectAt(duk_context* ctx, duk_idx_t idx) {
    ComRecord* record = RecordOf(ctx, idx);
    if (!record)
        return {};
    return {record->object, record->dispatch};
}

void PushComFinalizer(duk_context* ctx) {
    duk_push_c_function(ctx, FinalizeCom, 1);
}

void PushComHandler(duk_context* ctx) {
    duk_push_bare_object(ctx);
    duk_push_c_function(ctx, NativeShim<TrapGet>, 3);
    duk_put_prop_literal(ctx, -2, "get");
    duk_push_c_function(ctx, NativeShim<TrapSet>, 4);
    duk_put_prop_literal(ctx, -2, "set");
    duk_push_c_function(ctx, NativeShim<TrapHas>, 2);
    duk_put_prop_literal(ctx, -2, "has");
    duk_push_c_function(ctx, NativeShim<TrapDelete>, 2);
    duk_put_prop_literal(ctx, -2, "deleteProperty");
    duk_push_c_function(ctx, NativeShim<TrapApply>, 3);
    duk_put_prop_literal(ctx, -2, "apply");
}

} // namespace vlm::script
