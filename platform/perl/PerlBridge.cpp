/*
 * Lets Perl scripts use COM automation objects as tied hashes: reading a key fetches a member,
 * storing writes it, and a method call on the wrapper invokes it. The prelude's packages keep the
 * object pointer as an integer and hand it to the XS functions, which convert arguments with
 * ToVariant, go through the scripting helpers and convert results with FromVariant. Objects among
 * the results are wrapped through the prelude again, so the XS functions and the prelude must both
 * be in place before an object is converted. Each wrapper owns one COM reference, given back when
 * its tie is destroyed.
 */
#include "platform/com/VariantHolder.h"
#include "platform/scripting/DispatchCalls.h"
#include "platform/win32/CodePage.h"

#include <climits>
#include <cmath>
#include <string>
#include <vector>

// The interpreter's headers last: they define macros that standard headers must not see.
#include "platform/perl/PerlBridge.h"

#include <XSUB.h>

namespace vlm::perl {

namespace {

using scripting::CallFailure;

// Undoes the pointer-to-integer cast made in Wrap. The result is borrowed: no reference is added,
// so it lasts only as long as the tie that holds the integer.
IDispatch* PointerOf(pTHX_ SV* sv) {
    return reinterpret_cast<IDispatch*>(static_cast<intptr_t>(SvIV(sv)));
}

std::u16string NameOf(pTHX_ SV* sv) {
    STRLEN length = 0;
    const char* bytes = SvPV(sv, length);
    return Utf8ToUtf16Preserving(std::string_view(bytes, length));
}

// What an XS body gives back: a value, or an error to die with once no C++ object of the call lives
// (a die unwinds with longjmp, past any destructor).
struct Outcome {
    // Mortal, so the caller must not free it; stays null when a put succeeds, because there is
    // nothing to return.
    SV* value = nullptr;
    // Non-null means failure, and the XS functions test it before they touch value.
    SV* error = nullptr;
};

// Ends in a line feed: the bridge's Perl side adds the script's place.
SV* ErrorText(pTHX_ const std::string& text) {
    const std::string line = text + "\n";
    return sv_2mortal(newSVpvn(line.data(), line.size()));
}

SV* Failed(pTHX_ const CallFailure& failure, const std::u16string& member) {
    return ErrorText(aTHX_ Utf16ToUtf8Preserving(scripting::FailureText(failure, member)));
}

SV* Unknown(pTHX_ const std::u16string& name) {
    return ErrorText(aTHX_ "the object has no member '" + Utf16ToUtf8Preserving(name) + "'");
}

Outcome Get(pTHX_ IDispatch* object, SV* nameSv) {
    const std::u16string name = NameOf(aTHX_ nameSv);
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(scripting::FindReadMember(object, name, &id)))
        return {nullptr, Unknown(aTHX_ name)};
    Variant value;
    CallFailure failure;
    HRESULT hr = scripting::ReadMember(object, id, value.Get(), failure);
    // S_FALSE means the read did not settle the matter, so the member is called without arguments
    // instead. It counts as success for FAILED, which is why it has to be caught before the check
    // below.
    if (hr == S_FALSE)
        hr = scripting::CallMember(object, id, {}, value.Get(), failure);
    if (FAILED(hr))
        return {nullptr, Failed(aTHX_ failure, name)};
    return {FromVariant(aTHX_ * value.Get()), nullptr};
}

Outcome Put(pTHX_ IDispatch* object, SV* nameSv, SV* valueSv) {
    const std::u16string name = NameOf(aTHX_ nameSv);
    Variant value;
    // The value is converted before the name is looked up, so a failed conversion is reported even
    // when the member does not exist either.
    if (!ToVariant(aTHX_ valueSv, value.Get()))
        return {nullptr, ErrorText(aTHX_ "out of memory")};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(scripting::FindMember(object, name, true, &id)))
        return {nullptr, Unknown(aTHX_ name)};
    CallFailure failure;
    if (FAILED(scripting::WriteMember(object, id, *value.Get(), failure)))
        return {nullptr, Failed(aTHX_ failure, name)};
    return {};
}

// Reads or calls a member with count Perl values starting at first. With no arguments it tries a
// read first, so a script may write a property with method syntax; with arguments it goes straight
// to the call.
Outcome Call(pTHX_ IDispatch* object, SV* nameSv, SV** first, I32 count) {
    const std::u16string name = NameOf(aTHX_ nameSv);
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(scripting::FindReadMember(object, name, &id)))
        return {nullptr, Unknown(aTHX_ name)};
    // Owns the converted arguments. The args vector gets plain struct copies that share the same
    // strings and object pointers, so held must outlive the call and args must not be cleared by
    // itself.
    std::vector<Variant> held(static_cast<std::size_t>(count));
    std::vector<VARIANT> args;
    for (I32 i = 0; i < count; ++i) {
        if (!ToVariant(aTHX_ first[i], held[static_cast<std::size_t>(i)].Get()))
            return {nullptr, ErrorText(aTHX_ "out of memory")};
        args.push_back(*held[static_cast<std::size_t>(i)].Get());
    }
    Variant value;
    CallFailure failure;
    // Starting at S_FALSE makes the call below run when the read is skipped: two arguments lead to
    // CallMember at once, none lead there only if ReadMember gives S_FALSE.
    HRESULT hr = S_FALSE;
    if (args.empty())
        hr = scripting::ReadMember(object, id, value.Get(), failure);
    if (hr == S_FALSE)
        hr = scripting::CallMember(object, id, args, value.Get(), failure);
    if (FAILED(hr))
        return {nullptr, Failed(aTHX_ failure, name)};
    return {FromVariant(aTHX_ * value.Get()), nullptr};
}

// Velmora::_get(pointer, name)
void XsGet(pTHX_ CV*) {
    dXSARGS;
    if (items != 2)
        croak("usage: Velmora::_get(object, name)");
    const Outcome outcome = Get(aTHX_ PointerOf(aTHX_ ST(0)), ST(1));
    // By now the strings and variants of Get are destroyed and Outcome holds bare pointers, so the
    // longjmp skips no destructor.
    if (outcome.error)
        croak_sv(outcome.error);
    // ST finds its slot from the current stack base, so it still holds if the Perl call in Wrap
    // made the stack grow and move.
    ST(0) = outcome.value;
    XSRETURN(1);
}

// Velmora::_put(pointer, name, value)
void XsPut(pTHX_ CV*) {
    dXSARGS;
    if (items != 3)
        croak("usage: Velmora::_put(object, name, value)");
    const Outcome outcome = Put(aTHX_ PointerOf(aTHX_ ST(0)), ST(1), ST(2));
    if (outcome.error)
        croak_sv(outcome.error);
    XSRETURN_EMPTY;
}

// Velmora::_has(pointer, name)
void XsHas(pTHX_ CV*) {
    dXSARGS;
    if (items != 2)
        croak("usage: Velmora::_has(object, name)");
    DISPID id = DISPID_UNKNOWN;
    // A failed lookup answers false instead of dying, so exists can be asked about any name.
    const bool known =
        SUCCEEDED(scripting::FindMember(PointerOf(aTHX_ ST(0)), NameOf(aTHX_ ST(1)), false, &id));
    ST(0) = known ? &PL_sv_yes : &PL_sv_no;
    XSRETURN(1);
}

// Velmora::_call(pointer, name, arguments...)
void XsCall(pTHX_ CV*) {
    dXSARGS;
    if (items < 2)
        croak("usage: Velmora::_call(object, name, ...)");
    const Outcome outcome = Call(aTHX_ PointerOf(aTHX_ ST(0)), ST(1), &ST(2), items - 2);
    if (outcome.error)
        croak_sv(outcome.error);
    ST(0) = outcome.value;
    XSRETURN(1);
}

// Velmora::_release(pointer)
void XsRelease(pTHX_ CV*) {
    dXSARGS;
    if (items == 1)
        if (IDispatch* object = PointerOf(aTHX_ ST(0)))
            object->Release();
    XSRETURN_EMPTY;
}

SV* Wrap(pTHX_ IDispatch* object) {
    if (!object)
        return sv_newmortal();
    // This reference belongs to the new wrapper; DESTROY in Velmora::Tie gives it back through
    // _release. The caller keeps its own.
    object->AddRef();
    dSP;
    ENTER;
    SAVETMPS;
    PUSHMARK(SP);
    XPUSHs(sv_2mortal(newSViv(static_cast<IV>(reinterpret_cast<intptr_t>(object)))));
    PUTBACK;
    const int count = call_pv("Velmora::_wrap", G_SCALAR);
    SPAGAIN;
    // Copied before FREETMPS, which may free the returned scalar. The copy becomes mortal only
    // after LEAVE, so it lives on in the caller's scope.
    SV* wrapped = count == 1 ? newSVsv(POPs) : newSV(0);
    PUTBACK;
    FREETMPS;
    LEAVE;
    return sv_2mortal(wrapped);
}

// The explicit length keeps embedded null characters, and a null pointer gives an empty string.
// The scalar holds UTF-8 bytes without Perl's UTF-8 flag, so its length counts bytes: é counts as
// 2.
SV* Text(pTHX_ const OLECHAR* text, std::size_t length) {
    const std::string bytes =
        Utf16ToUtf8Preserving(std::u16string_view(text ? text : u"", text ? length : 0));
    return sv_2mortal(newSVpvn(bytes.data(), bytes.size()));
}

// The object a Velmora::Object wraps; null for any other value.
IDispatch* WrappedObject(pTHX_ SV* value) {
    if (!sv_isobject(value) || !sv_derived_from(value, "Velmora::Object"))
        return nullptr;
    SV* hash = SvRV(value);
    // The pointer is not in the hash itself but in the tie object, a blessed reference to a scalar
    // with the integer, reached through the hash's tie magic.
    MAGIC* tie = SvTYPE(hash) == SVt_PVHV ? mg_find(hash, PERL_MAGIC_tied) : nullptr;
    if (!tie || !tie->mg_obj || !SvROK(tie->mg_obj))
        return nullptr;
    return PointerOf(aTHX_ SvRV(tie->mg_obj));
}

} // namespace

// In _relay, caller(1) is the frame of the tie method or AUTOLOAD, so it yields the script's own
// line. The empty DESTROY in Velmora::Object keeps Perl from sending object destruction to
// AUTOLOAD as a member call. FIRSTKEY returns undef, so keys on a wrapper gives an empty list.
const char* const kBridgePrelude = R"PERL(
package Velmora;
# Dies with a failure of the bridge at the place in the script that called it.
sub _relay {
    my ($error) = @_;
    my ($file, $line) = (caller(1))[1, 2];
    chomp $error;
    die "$error at $file line $line.\n";
}
package Velmora::Tie;
sub TIEHASH { my ($class, $pointer) = @_; return bless \$pointer, $class }
sub FETCH {
    my $value = eval { Velmora::_get(${$_[0]}, $_[1]) };
    Velmora::_relay($@) if $@;
    return $value;
}
sub STORE {
    eval { Velmora::_put(${$_[0]}, $_[1], $_[2]) };
    Velmora::_relay($@) if $@;
}
sub EXISTS { Velmora::_has(${$_[0]}, $_[1]) }
sub DELETE { die "COM members cannot be deleted\n" }
sub CLEAR { die "COM objects cannot be cleared\n" }
sub FIRSTKEY { undef }
sub NEXTKEY { undef }
sub DESTROY { Velmora::_release(${$_[0]}) }
package Velmora::Object;
our $AUTOLOAD;
sub AUTOLOAD {
    my $self = shift;
    (my $name = $AUTOLOAD) =~ s/.*:://;
    my $value = eval { Velmora::_call(${tied(%$self)}, $name, @_) };
    Velmora::_relay($@) if $@;
    return $value;
}
sub DESTROY {}
package Velmora;
sub _wrap { my %h; tie %h, 'Velmora::Tie', $_[0]; return bless \%h, 'Velmora::Object' }
# Empties the package's variables, so nothing of one run reaches the next; subs stay.
sub _reset {
    my ($package) = @_;
    no strict 'refs';
    my $stash = \%{"${package}::"};
    for my $name (keys %$stash) {
        next if $name =~ /::\z/;
        my $glob = $stash->{$name};
        next unless ref(\$glob) eq 'GLOB';
        undef ${*$glob{SCALAR}};
        @{*$glob{ARRAY}} = () if defined *$glob{ARRAY};
        %{*$glob{HASH}} = () if defined *$glob{HASH};
    }
}
1;
)PERL";

void BootBridge(pTHX) {
    newXS("Velmora::_get", &XsGet, __FILE__);
    newXS("Velmora::_put", &XsPut, __FILE__);
    newXS("Velmora::_has", &XsHas, __FILE__);
    newXS("Velmora::_call", &XsCall, __FILE__);
    newXS("Velmora::_release", &XsRelease, __FILE__);
}

// Returns a mortal scalar and leaves source untouched. Empty, null and unconvertible values all
// become undef.
SV* FromVariant(pTHX_ const VARIANT& source) {
    Variant copy;
    const VARIANT* value = &source;
    // By-reference values are first copied with the indirection removed, so the switch sees only
    // plain types; the copy lives until the function returns.
    if (source.vt & VT_BYREF) {
        if (FAILED(VariantCopyInd(copy.Get(), &source)))
            return sv_newmortal();
        value = copy.Get();
    }
    switch (value->vt) {
    case VT_EMPTY:
    case VT_NULL:
        return sv_newmortal();
    case VT_BOOL:
        return sv_2mortal(newSViv(value->boolVal != VARIANT_FALSE ? 1 : 0));
    case VT_I1:
        return sv_2mortal(newSViv(value->cVal));
    case VT_UI1:
        return sv_2mortal(newSViv(value->bVal));
    case VT_I2:
        return sv_2mortal(newSViv(value->iVal));
    case VT_UI2:
        return sv_2mortal(newSViv(value->uiVal));
    case VT_I4:
    case VT_INT:
        return sv_2mortal(newSViv(value->lVal));
    case VT_UI4:
    case VT_UINT:
        return sv_2mortal(newSVuv(value->ulVal));
    case VT_I8:
        return sv_2mortal(newSViv(static_cast<IV>(value->llVal)));
    case VT_UI8:
        return sv_2mortal(newSVuv(static_cast<UV>(value->ullVal)));
    case VT_R4:
        return sv_2mortal(newSVnv(value->fltVal));
    case VT_R8:
        return sv_2mortal(newSVnv(value->dblVal));
    case VT_BSTR:
        return Text(aTHX_ value->bstrVal, SysStringLen(value->bstrVal));
    case VT_DISPATCH:
        return Wrap(aTHX_ value->pdispVal);
    // Only objects that also offer IDispatch can be wrapped; others reach Wrap as null and become
    // undef. Wrap adds its own reference, so the local one may go.
    case VT_UNKNOWN: {
        ComPtr<IDispatch> dispatch;
        if (value->punkVal)
            QueryInterfaceTo(value->punkVal, dispatch);
        return Wrap(aTHX_ dispatch.Get());
    }
    // Types without a case, such as dates and currency, arrive as the text OLE makes of them.
    default: {
        Variant text;
        if (SUCCEEDED(VariantChangeType(text.Get(), value, 0, VT_BSTR)))
            return Text(aTHX_ text.Get()->bstrVal, SysStringLen(text.Get()->bstrVal));
        return sv_newmortal();
    }
    }
}

// Fills out with a value the caller must clear. Returns false only when the string allocation
// fails, and out is then still empty.
bool ToVariant(pTHX_ SV* value, VARIANT* out) {
    VariantInit(out);
    // Runs first because a tied or otherwise magical scalar has its real value and flags only
    // after its get magic.
    SvGETMAGIC(value);
    if (!SvOK(value))
        return true;
    if (IDispatch* object = WrappedObject(aTHX_ value)) {
        // The variant owns a reference of its own, released when it is cleared, apart from the
        // wrapper's.
        object->AddRef();
        out->vt = VT_DISPATCH;
        out->pdispVal = object;
        return true;
    }
    // Only pure integers take this path; a scalar that also holds a string goes as text. 5 becomes
    // VT_I4, while 3000000000 exceeds the 32-bit range and becomes VT_R8.
    if (SvIOK(value) && !SvPOK(value) && !SvNOK(value)) {
        const IV number = SvIV(value);
        if (number >= INT32_MIN && number <= INT32_MAX) {
            out->vt = VT_I4;
            out->lVal = static_cast<LONG>(number);
        } else {
            out->vt = VT_R8;
            out->dblVal = static_cast<double>(number);
        }
        return true;
    }
    if (SvNOK(value) && !SvPOK(value)) {
        const NV number = SvNV(value);
        // Whole numbers in range go as integers: 2.0 becomes VT_I4 2, 2.5 stays VT_R8. NaN fails
        // the equality and infinity the range, so both stay doubles.
        if (std::trunc(number) == number && number >= INT32_MIN && number <= INT32_MAX) {
            out->vt = VT_I4;
            out->lVal = static_cast<LONG>(number);
        } else {
            out->vt = VT_R8;
            out->dblVal = number;
        }
        return true;
    }
    STRLEN length = 0;
    const char* bytes = SvPV(value, length);
    const std::u16string wide = Utf8ToUtf16Preserving(std::string_view(bytes, length));
    out->bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!out->bstrVal)
        return false;
    // Set only once the string exists, so a failed allocation leaves VT_EMPTY.
    out->vt = VT_BSTR;
    return true;
}

} // namespace vlm::perl
