/*
 * Turns Ruby messages sent to a wrapper into IDispatch calls and brings the outcome back as a Ruby
 * value or error. The entry methods first reduce the arguments to plain values, where Ruby may
 * still raise; Invoke then fills a MemberCall, has MakeCall run on the caller's thread, and
 * converts the outcome under protection. Ruby errors are raised only after the C++ objects are
 * gone, since Ruby unwinds without running destructors. Wrappers hold a run id and an index, not a
 * reference; currentRun, switched by EnterRun, gives them meaning. DefineObjectClass must have run
 * before anything is wrapped.
 */
#include "platform/ruby/RubyBridge.h"

#include "platform/com/VariantHolder.h"
#include "platform/ruby/RubyThread.h"
#include "platform/scripting/DispatchCalls.h"
#include "platform/win32/CodePage.h"

#include <ruby/encoding.h>

#include <climits>
#include <new>
#include <string>

namespace vlm::ruby {

namespace {

// Names an object by run and position, so Ruby's collector can free a wrapper at any time, on its
// own thread, without releasing a COM reference there.
struct Handle {
    unsigned long long run;
    std::size_t index;
};

// Needs no mark function, as a Handle contains no Ruby values, and the default free only returns
// its memory, so it can run during collection itself.
const rb_data_type_t kHandleType = {"Velmora::ComObject",
                                    {nullptr, RUBY_TYPED_DEFAULT_FREE, nullptr, nullptr, {nullptr}},
                                    nullptr,
                                    nullptr,
                                    RUBY_TYPED_FREE_IMMEDIATELY};

VALUE objectClass = Qnil;
// Reached from both threads: Ruby's looks objects up in it, and the caller's appends results to it
// while Ruby's waits for the call.
RunObjects* currentRun = nullptr;

// One member call, made on the caller's thread. The arguments hold no references: text is owned
// here, objects are borrowed from the run. The result holds none either: an object in it is added
// to the run and given by its index.
struct MemberCall {
    IDispatch* object = nullptr;
    std::u16string name; // empty: the default member
    bool put = false;
    // In the order Ruby passed them.
    std::vector<VARIANT> args;
    HRESULT hr = S_OK;
    std::u16string failure;
    VARIANT result{};
    // The result's position in the run's objects, or -1 when it is not an object.
    long resultObject = -1;

    ~MemberCall() {
        // Frees text only. Clearing a VT_DISPATCH argument would release a reference that belongs
        // to the run.
        for (VARIANT& arg : args)
            if (arg.vt == VT_BSTR)
                SysFreeString(arg.bstrVal);
        VariantClear(&result);
    }
};

void KeepResult(MemberCall& call, const VARIANT& source) {
    Variant plain;
    // Copies through VT_BYREF, so the cases below see plain types only. If that fails, the result
    // stays VT_EMPTY and Ruby gets nil.
    if (FAILED(VariantCopyInd(plain.Get(), &source)))
        return;
    VARIANT& value = *plain.Get();
    switch (value.vt) {
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        ComPtr<IDispatch> dispatch;
        if (value.vt == VT_DISPATCH)
            dispatch = value.pdispVal;
        else if (value.punkVal)
            QueryInterfaceTo(value.punkVal, dispatch);
        // A null object, or an unknown one that has no IDispatch, is not added and comes back as
        // nil.
        if (dispatch) {
            // The size before the push is the new index: with three objects held, the result
            // becomes number 3. The same object returned twice gets two entries, and each stays
            // held until the run ends.
            call.resultObject = static_cast<long>(currentRun->objects.size());
            currentRun->objects.push_back(std::move(dispatch));
        }
        return;
    }
    case VT_EMPTY:
    case VT_NULL:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_BSTR:
        VariantCopy(&call.result, &value);
        return;
    default:
        // Dates, currency and other types without a Ruby counterpart here travel as their text.
        VariantChangeType(&call.result, &value, 0, VT_BSTR);
        return;
    }
}

// On the caller's thread.
void MakeCall(MemberCall& call) {
    // Stands for the default member when the name is empty; otherwise the lookup replaces it.
    // Writes and reads are looked up differently, since a write may name a member that does not
    // exist yet.
    DISPID id = DISPID_VALUE;
    const HRESULT found = call.name.empty() ? S_OK
                          : call.put        ? scripting::FindMember(call.object, call.name, true, &id)
                                            : scripting::FindReadMember(call.object, call.name, &id);
    if (FAILED(found)) {
        call.hr = DISP_E_UNKNOWNNAME;
        call.failure = u"the object has no member '" + call.name + u"'";
        return;
    }
    scripting::CallFailure failure;
    Variant result;
    if (call.put) {
        call.hr = scripting::WriteMember(call.object, id, call.args[0], failure);
    } else {
        // S_FALSE means not answered yet. With arguments the read is skipped and the member is
        // called at once; without any it is read first, and called only if the read itself gives
        // S_FALSE.
        call.hr = S_FALSE;
        if (call.args.empty())
            call.hr = scripting::ReadMember(call.object, id, result.Get(), failure);
        if (call.hr == S_FALSE)
            call.hr = scripting::CallMember(call.object, id, call.args, result.Get(), failure);
    }
    if (FAILED(call.hr)) {
        call.failure = scripting::FailureText(failure, call.name.empty() ? u"default member" : call.name);
        return;
    }
    // After a write the result is still empty, so Ruby gets nil from it.
    KeepResult(call, *result.Get());
}

// Takes the bytes as UTF-8; PlainValue has already converted text in other encodings.
std::u16string TextOf(VALUE text) {
    return Utf8ToUtf16Preserving(std::string_view(RSTRING_PTR(text), RSTRING_LEN(text)));
}

// Null for a value that is no wrapper, outside any run, for a wrapper of another run, or for an
// index out of range: a handle of run 5 finds nothing while run 6 is current. The pointer is
// borrowed from the run and stays good when the vector grows, as it points to the object and not
// to its slot.
IDispatch* ObjectOf(VALUE value) {
    if (!rb_typeddata_is_kind_of(value, &kHandleType))
        return nullptr;
    const auto* handle = static_cast<const Handle*>(RTYPEDDATA_DATA(value));
    if (!currentRun || handle->run != currentRun->id || handle->index >= currentRun->objects.size())
        return nullptr;
    return currentRun->objects[handle->index].Get();
}

// Raises nothing; value is one PlainValue made.
bool ToVariant(VALUE value, VARIANT& out) {
    // Done first, so an argument that fails to convert is left empty and the destructor of
    // MemberCall has nothing to free in it.
    VariantInit(&out);
    if (NIL_P(value))
        return true;
    if (value == Qtrue || value == Qfalse) {
        out.vt = VT_BOOL;
        out.boolVal = value == Qtrue ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    }
    // 2147483647 is still a VT_I4, while 2147483648 goes on to the next case and becomes the
    // double 2147483648.0.
    if (FIXNUM_P(value) && FIX2LONG(value) >= INT32_MIN && FIX2LONG(value) <= INT32_MAX) {
        out.vt = VT_I4;
        out.lVal = static_cast<LONG>(FIX2LONG(value));
        return true;
    }
    // Large integers are rounded to what a double can hold: 9007199254740993 arrives as
    // 9007199254740992.
    if (FIXNUM_P(value) || RB_TYPE_P(value, T_BIGNUM) || RB_FLOAT_TYPE_P(value)) {
        out.vt = VT_R8;
        out.dblVal = FIXNUM_P(value)          ? static_cast<double>(FIX2LONG(value))
                     : RB_FLOAT_TYPE_P(value) ? RFLOAT_VALUE(value)
                                              : rb_big2dbl(value);
        return true;
    }
    if (RB_TYPE_P(value, T_STRING)) {
        const std::u16string text = TextOf(value);
        // Allocated by length, so zero characters inside the text are kept.
        out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        out.vt = VT_BSTR;
        return out.bstrVal != nullptr;
    }
    out.pdispVal = ObjectOf(value);
    if (!out.pdispVal)
        return false;
    out.vt = VT_DISPATCH;
    return true;
}

// Brings a value Ruby passes to the forms ToVariant takes; may raise.
VALUE PlainValue(VALUE value) {
    // Wrappers must be caught here: passed to rb_obj_as_string, one would run its to_s and so call
    // the object's default member instead of being handed over.
    if (NIL_P(value) || value == Qtrue || value == Qfalse || RB_INTEGER_TYPE_P(value) ||
        RB_FLOAT_TYPE_P(value) || rb_typeddata_is_kind_of(value, &kHandleType))
        return value;
    VALUE text = RB_TYPE_P(value, T_STRING) ? value : rb_obj_as_string(value);
    const int encoding = rb_enc_get_index(text);
    // Text in these encodings is passed on byte for byte, binary being taken as UTF-8. Other text
    // is converted below: an e with acute accent in ISO-8859-1, the byte E9, becomes C3 A9.
    if (encoding == rb_utf8_encindex() || encoding == rb_usascii_encindex() ||
        encoding == rb_ascii8bit_encindex())
        return text;
    return rb_str_encode(text, rb_enc_from_encoding(rb_utf8_encoding()), 0, Qnil);
}

VALUE FromVariant(const MemberCall& call) {
    // Checked before the type, because for an object the result itself stays VT_EMPTY and would
    // read as nil.
    if (call.resultObject >= 0)
        return WrapObject(static_cast<std::size_t>(call.resultObject));
    const VARIANT& value = call.result;
    switch (value.vt) {
    case VT_BOOL:
        return value.boolVal != VARIANT_FALSE ? Qtrue : Qfalse;
    case VT_I1:
        return INT2NUM(value.cVal);
    case VT_UI1:
        return INT2NUM(value.bVal);
    case VT_I2:
        return INT2NUM(value.iVal);
    case VT_UI2:
        return INT2NUM(value.uiVal);
    case VT_I4:
    case VT_INT:
        return LONG2NUM(value.lVal);
    case VT_UI4:
    case VT_UINT:
        return ULONG2NUM(value.ulVal);
    case VT_I8:
        // Ruby makes a big integer where needed, so 64-bit results keep their exact value, unlike
        // integers going the other way.
        return LL2NUM(value.llVal);
    case VT_UI8:
        return ULL2NUM(value.ullVal);
    case VT_R4:
        return DBL2NUM(value.fltVal);
    case VT_R8:
        return DBL2NUM(value.dblVal);
    case VT_BSTR: {
        const std::string text = Utf16ToUtf8Preserving(
            std::u16string_view(value.bstrVal ? value.bstrVal : u"", SysStringLen(value.bstrVal)));
        return rb_utf8_str_new(text.data(), static_cast<long>(text.size()));
    }
    default:
        return Qnil;
    }
}

VALUE NewComError(const MemberCall& call) {
    const std::string text = Utf16ToUtf8Preserving(call.failure);
    VALUE errorClass = rb_const_get(rb_const_get(rb_cObject, rb_intern("Velmora")), rb_intern("ComError"));
    VALUE error = rb_exc_new(errorClass, text.data(), static_cast<long>(text.size()));
    // Stored as a signed number, so E_FAIL, 0x80004005, reads as -2147467259 in Ruby; TakeFailure
    // casts it back when the error ends a run.
    rb_iv_set(error, "@hresult", LONG2NUM(call.hr));
    return error;
}

// rb_protect hands its function a single VALUE, so the call travels as a pointer to this struct.
struct Conversion {
    const MemberCall* call;
};

VALUE ConvertOutcome(VALUE argument) {
    const MemberCall& call = *reinterpret_cast<Conversion*>(argument)->call;
    return FAILED(call.hr) ? NewComError(call) : FromVariant(call);
}

// The C++ part of a call: nothing in it raises, so every object in it is destroyed before Ruby
// unwinds. name is a String or nil (the default member); args an Array of PlainValue results.
VALUE Invoke(VALUE self, VALUE name, bool put, VALUE args) {
    // These three outlive the block below, so that raising can wait until the MemberCall has been
    // destroyed.
    int state = 0;
    bool failed = false;
    VALUE outcome = Qnil;
    {
        MemberCall call;
        call.put = put;
        call.object = ObjectOf(self);
        if (!call.object) {
            call.hr = E_UNEXPECTED;
            call.failure = u"the object belongs to a run that has ended";
        }
        try {
            if (!NIL_P(name))
                call.name = TextOf(name);
            for (long i = 0; SUCCEEDED(call.hr) && i < RARRAY_LEN(args); ++i) {
                // Added empty and then filled in place, so any text allocated for it already
                // belongs to call.
                call.args.emplace_back();
                if (!ToVariant(RARRAY_AREF(args, i), call.args.back())) {
                    call.hr = E_INVALIDARG;
                    call.failure = u"an argument is an object of a run that has ended";
                }
            }
            // The lambda refers to call on this stack and its outcome is read straight after, so
            // this relies on OnCallerThread returning only once MakeCall is done.
            if (SUCCEEDED(call.hr))
                OnCallerThread([&call] { MakeCall(call); });
        } catch (const std::bad_alloc&) {
            // Caught here because a C++ exception must not pass through the frames of the Ruby
            // interpreter.
            call.hr = E_OUTOFMEMORY;
            call.failure = u"out of memory";
        }
        failed = FAILED(call.hr);
        Conversion conversion{&call};
        // Making strings, numbers and wrappers can raise, and that jump would skip the destructor
        // of call; rb_protect turns it into a state to act on after the block.
        outcome = rb_protect(ConvertOutcome, reinterpret_cast<VALUE>(&conversion), &state);
    }
    // The code above works with raw pointers into these values, so they must remain visible to the
    // collector until here.
    RB_GC_GUARD(args);
    RB_GC_GUARD(name);
    // An error during conversion goes first, as outcome then holds no usable value.
    if (state)
        rb_jump_tag(state);
    if (failed)
        rb_exc_raise(outcome);
    return outcome;
}

// May raise part way through, which is harmless here because only Ruby values are on the stack;
// this is why it runs before Invoke and not inside it.
VALUE PlainArguments(int argc, const VALUE* argv) {
    VALUE args = rb_ary_new_capa(argc);
    for (int i = 0; i < argc; ++i)
        rb_ary_push(args, PlainValue(argv[i]));
    return args;
}

VALUE ObjectMissing(int argc, VALUE* argv, VALUE self) {
    rb_check_arity(argc, 1, UNLIMITED_ARGUMENTS);
    VALUE name = rb_sym2str(argv[0]);
    const long length = RSTRING_LEN(name);
    // argc counts the name itself, so obj.Name = 5 arrives as the symbol Name= with argc 2 and is
    // a write. The length check keeps a lone = from becoming a write with an empty name.
    const bool put = argc == 2 && length > 1 && RSTRING_PTR(name)[length - 1] == '=';
    if (put)
        name = rb_str_substr(name, 0, length - 1);
    return Invoke(self, name, put, PlainArguments(argc - 1, argv + 1));
}

VALUE ObjectIndex(int argc, VALUE* argv, VALUE self) {
    return Invoke(self, Qnil, false, PlainArguments(argc, argv));
}

VALUE ObjectText(VALUE self) {
    VALUE value = Invoke(self, Qnil, false, rb_ary_new());
    // A default member that is itself an object gets a fixed text; turning it into a string would
    // call its to_s in turn and could go on without end.
    if (rb_typeddata_is_kind_of(value, &kHandleType))
        return rb_str_new_cstr("#<Velmora::ComObject>");
    return rb_obj_as_string(value);
}

// Makes no call to the object, so inspecting a wrapper has no side effects and works after its run
// has ended.
VALUE ObjectInspect(VALUE) {
    return rb_str_new_cstr("#<Velmora::ComObject>");
}

} // namespace

void DefineObjectClass(VALUE module) {
    // Deriving from BasicObject leaves few inherited methods, so nearly every name reaches
    // method_missing and from there the COM object.
    objectClass = rb_define_class_under(module, "ComObject", rb_cBasicObject);
    // Ruby code cannot create or copy a wrapper itself; each one comes from WrapObject with a run
    // and an index filled in.
    rb_undef_alloc_func(objectClass);
    rb_define_method(objectClass, "method_missing", ObjectMissing, -1);
    rb_define_method(objectClass, "[]", ObjectIndex, -1);
    rb_define_method(objectClass, "to_s", ObjectText, 0);
    rb_define_method(objectClass, "inspect", ObjectInspect, 0);
}

// The caller keeps the returned run and enters it again when done, so a run started during another
// gives the outer one back its objects.
RunObjects* EnterRun(RunObjects* run) {
    RunObjects* before = currentRun;
    currentRun = run;
    return before;
}

// Needs a current run, as it reads its id without a check, and may raise while allocating; both
// callers, RunCode and FromVariant, run under rb_protect. The index is checked only on use, in
// ObjectOf.
VALUE WrapObject(std::size_t index) {
    Handle* handle = nullptr;
    VALUE wrapper = TypedData_Make_Struct(objectClass, Handle, &kHandleType, handle);
    handle->run = currentRun->id;
    handle->index = index;
    return wrapper;
}

} // namespace vlm::ruby
