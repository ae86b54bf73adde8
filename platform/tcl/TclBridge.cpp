/*
 * Carries calls and values between Tcl code and COM objects. Bridge registers a Tcl command for
 * each object; when a script runs one, ObjectCommand finds the member, converts the words with
 * ToVariant, makes the call and returns the result through FromVariant, which registers a further
 * command when that result is an object. Each command owns its CommandData and one object
 * reference until DeleteCommand lets both go. The data also points back at the Bridge, so the
 * Bridge must outlive every use of its commands, and Clear needs a live interpreter.
 */
#include "platform/tcl/TclBridge.h"

#include "platform/com/VariantHolder.h"
#include "platform/scripting/DispatchCalls.h"
#include "platform/win32/CodePage.h"

#include <climits>
#include <cstring>

namespace vlm::tcl {

namespace {

// The casts between Tcl_UniChar and char16_t below rest on this; a Tcl built with 32-bit
// characters stops the build here.
static_assert(sizeof(Tcl_UniChar) == sizeof(char16_t), "Tcl must hold text as UTF-16 units");

constexpr const char* kObjectPrefix = "::velmora::obj";

struct CommandData {
    Bridge* bridge;
    IDispatch* object;
};

std::u16string WideOf(Tcl_Obj* value) {
    // The length comes from Tcl and not from a terminator, so text with a NUL inside is kept
    // whole.
    int length = 0;
    const Tcl_UniChar* text = Tcl_GetUnicodeFromObj(value, &length);
    return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length));
}

int Fail(Tcl_Interp* interp, const std::u16string& text) {
    Tcl_SetObjResult(interp, Tcl_NewUnicodeObj(reinterpret_cast<const Tcl_UniChar*>(text.data()),
                                               static_cast<int>(text.size())));
    return TCL_ERROR;
}

// Runs for each object command, with data telling which object. objv[0] is the command's own name:
// "message Subject" has objc 2, and "message -set Subject Hi" has objc 4 with the member at
// objv[2] and the value at objv[3].
int ObjectCommand(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* command = static_cast<CommandData*>(data);
    if (objc < 2)
        return Fail(interp, u"usage: object Member ?argument ...? or object -set Member value");
    const bool put = std::strcmp(Tcl_GetString(objv[1]), "-set") == 0;
    if (put && objc != 4)
        return Fail(interp, u"usage: object -set Member value");
    const std::u16string name = WideOf(objv[put ? 2 : 1]);
    DISPID id = DISPID_UNKNOWN;
    const HRESULT found = put ? scripting::FindMember(command->object, name, true, &id)
                              : scripting::FindReadMember(command->object, name, &id);
    if (FAILED(found))
        return Fail(interp, u"the object has no member '" + name + u"'");
    scripting::CallFailure failure;
    if (put) {
        Variant value;
        if (!command->bridge->ToVariant(objv[3], value.Get()))
            return Fail(interp, u"out of memory");
        if (FAILED(scripting::WriteMember(command->object, id, *value.Get(), failure)))
            return Fail(interp, scripting::FailureText(failure, name));
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    // args takes plain struct copies of the VARIANTs in held and shares their strings and object
    // pointers, so held must stay alive until CallMember returns.
    std::vector<Variant> held(static_cast<std::size_t>(objc - 2));
    std::vector<VARIANT> args;
    for (int i = 2; i < objc; ++i) {
        if (!command->bridge->ToVariant(objv[i], held[static_cast<std::size_t>(i - 2)].Get()))
            return Fail(interp, u"out of memory");
        args.push_back(*held[static_cast<std::size_t>(i - 2)].Get());
    }
    Variant result;
    // Starting at S_FALSE sends a call with arguments straight to CallMember. Without arguments
    // the member is first read as a property, and S_FALSE from that read falls through to the
    // call; a failure does not.
    HRESULT hr = S_FALSE;
    if (args.empty())
        hr = scripting::ReadMember(command->object, id, result.Get(), failure);
    if (hr == S_FALSE)
        hr = scripting::CallMember(command->object, id, args, result.Get(), failure);
    if (FAILED(hr))
        return Fail(interp, scripting::FailureText(failure, name));
    Tcl_SetObjResult(interp, command->bridge->FromVariant(*result.Get()));
    return TCL_OK;
}

// Tcl calls this whenever the command goes, be it through Clear, a script's rename to "" or the
// end of the interpreter. The Release pairs with the AddRef in Create.
void DeleteCommand(ClientData data) {
    auto* command = static_cast<CommandData*>(data);
    command->object->Release();
    delete command;
}

} // namespace

void Bridge::Create(const std::string& name, IDispatch* object) {
    object->AddRef();
    // Tcl replaces an existing command of the same name. AddItem looks for one first, and
    // AddObject relies on its counter.
    Tcl_CreateObjCommand(interp_, name.c_str(), &ObjectCommand, new CommandData{this, object},
                         &DeleteCommand);
    commands_.push_back(name);
}

bool Bridge::AddItem(const std::string& name, IDispatch* object) {
    Tcl_CmdInfo info;
    // Tcl's built-in commands count as well: an item named "set" is refused instead of replacing
    // set.
    if (Tcl_GetCommandInfo(interp_, name.c_str(), &info))
        return false;
    Create(name, object);
    return true;
}

std::string Bridge::AddObject(IDispatch* object) {
    // The first name is ::velmora::obj1. Clear does not reset the counter, so a name kept from
    // before it does not come to mean a newer object. An object returned twice gets two names,
    // each with its own reference.
    const std::string name = kObjectPrefix + std::to_string(++next_);
    Create(name, object);
    return name;
}

void Bridge::Clear() {
    for (const std::string& name : commands_)
        Tcl_DeleteCommand(interp_, name.c_str());
    commands_.clear();
}

Tcl_Obj* Bridge::FromVariant(const VARIANT& source) {
    Variant copy;
    const VARIANT* value = &source;
    // VariantCopyInd follows the reference, so VT_BYREF | VT_I4 reaches the switch as VT_I4. copy
    // is declared outside this block because value points into it until the end.
    if (source.vt & VT_BYREF) {
        if (FAILED(VariantCopyInd(copy.Get(), &source)))
            return Tcl_NewObj();
        value = copy.Get();
    }
    switch (value->vt) {
    case VT_EMPTY:
    case VT_NULL:
        return Tcl_NewObj();
    case VT_BOOL:
        return Tcl_NewIntObj(value->boolVal != VARIANT_FALSE ? 1 : 0);
    case VT_I1:
        return Tcl_NewIntObj(value->cVal);
    case VT_UI1:
        return Tcl_NewIntObj(value->bVal);
    case VT_I2:
        return Tcl_NewIntObj(value->iVal);
    case VT_UI2:
        return Tcl_NewIntObj(value->uiVal);
    case VT_I4:
    case VT_INT:
        return Tcl_NewIntObj(value->lVal);
    case VT_UI4:
    case VT_UINT:
        // A 32-bit integer object would turn 4294967295 into -1.
        return Tcl_NewWideIntObj(value->ulVal);
    case VT_I8:
        return Tcl_NewWideIntObj(value->llVal);
    case VT_R4:
        return Tcl_NewDoubleObj(value->fltVal);
    case VT_R8:
        return Tcl_NewDoubleObj(value->dblVal);
    case VT_BSTR:
        // A null BSTR counts as empty text: SysStringLen gives 0 for it, and u"" supplies a valid
        // pointer.
        return Tcl_NewUnicodeObj(reinterpret_cast<const Tcl_UniChar*>(value->bstrVal ? value->bstrVal : u""),
                                 static_cast<int>(SysStringLen(value->bstrVal)));
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        ComPtr<IDispatch> dispatch;
        if (value->vt == VT_DISPATCH)
            dispatch = value->pdispVal;
        else if (value->punkVal)
            QueryInterfaceTo(value->punkVal, dispatch);
        // A null pointer and an object without IDispatch both become the empty string.
        if (!dispatch)
            return Tcl_NewObj();
        const std::string name = AddObject(dispatch.Get());
        return Tcl_NewStringObj(name.c_str(), static_cast<int>(name.size()));
    }
    default: {
        // Types without a case, such as dates and currency, go out as text. The recursion is one
        // step deep, since the converted value is a VT_BSTR; what has no text form becomes the
        // empty string.
        Variant text;
        if (SUCCEEDED(VariantChangeType(text.Get(), value, 0, VT_BSTR)))
            return FromVariant(*text.Get());
        return Tcl_NewObj();
    }
    }
}

bool Bridge::ToVariant(Tcl_Obj* value, VARIANT* out) {
    VariantInit(out);
    // typePtr tells how Tcl holds the value at the moment, not what it looks like: a literal "42"
    // not yet used as a number goes out as text, the result of expr {6 * 7} as VT_I4.
    const char* type = value->typePtr ? value->typePtr->name : "";
    if (std::strcmp(type, "int") == 0 || std::strcmp(type, "wideInt") == 0) {
        Tcl_WideInt number = 0;
        if (Tcl_GetWideIntFromObj(nullptr, value, &number) == TCL_OK) {
            // 2147483647 still fits VT_I4, while 2147483648 becomes VT_R8, which holds whole
            // numbers exactly up to 2^53.
            if (number >= INT32_MIN && number <= INT32_MAX) {
                out->vt = VT_I4;
                out->lVal = static_cast<LONG>(number);
            } else {
                out->vt = VT_R8;
                out->dblVal = static_cast<double>(number);
            }
            return true;
        }
    }
    if (std::strcmp(type, "double") == 0) {
        double number = 0;
        if (Tcl_GetDoubleFromObj(nullptr, value, &number) == TCL_OK) {
            out->vt = VT_R8;
            out->dblVal = number;
            return true;
        }
    }
    const char* text = Tcl_GetString(value);
    if (std::strncmp(text, kObjectPrefix, std::strlen(kObjectPrefix)) == 0) {
        Tcl_CmdInfo info;
        // The prefix alone proves nothing: comparing objProc keeps a script's own command under
        // such a name from being read as CommandData. A named item such as message lacks the
        // prefix and goes out as its text.
        if (Tcl_GetCommandInfo(interp_, text, &info) && info.objProc == &ObjectCommand) {
            out->vt = VT_DISPATCH;
            out->pdispVal = static_cast<CommandData*>(info.objClientData)->object;
            // out gets a reference of its own, so the object stays valid even if its command is
            // deleted during the call.
            out->pdispVal->AddRef();
            return true;
        }
    }
    const std::u16string wide = WideOf(value);
    out->bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!out->bstrVal)
        return false;
    // Set only once the string exists: when the allocation fails, out is still VT_EMPTY and can be
    // cleared as usual.
    out->vt = VT_BSTR;
    return true;
}

} // namespace vlm::tcl
