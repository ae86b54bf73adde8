// Objects handed to Tcl code: each is a command, named after the item for the named objects
// (message, a) and ::velmora::objN for the objects calls give back. The command holds one IDispatch
// reference while it exists.
// - obj Member reads a property (or calls a method without arguments); obj Member arg ... calls a
//   method, or reads an indexed property, with positional arguments.
// - obj -set Member value writes a property (adding it to an expando object).
// - A failing COM call is a Tcl error with the object's description and the HRESULT.
// Values: VT_EMPTY and VT_NULL are the empty string; booleans are 1 and 0; integers and doubles are
// numbers; text is text (lone UTF-16 surrogates kept); an object is the name of its command. Back:
// a value Tcl holds as an integer is VT_I4 (VT_R8 beyond its range), one it holds as a double is
// VT_R8, the name of an ::velmora::objN command is its object, anything else is its text.
#pragma once

#include "platform/com/Dispatch.h"

#include <tcl.h>

#include <string>
#include <vector>

namespace vlm::tcl {

// The object commands of one interpreter.
class Bridge {
public:
    explicit Bridge(Tcl_Interp* interp) : interp_(interp) {}

    // Makes the command name for object; false when a command of that name exists already.
    bool AddItem(const std::string& name, IDispatch* object);
    // Deletes every command the bridge made (releasing their objects).
    void Clear();

    Tcl_Obj* FromVariant(const VARIANT& value);
    // Fills out (VariantInit'ed by the caller); false when memory runs out.
    bool ToVariant(Tcl_Obj* value, VARIANT* out);

private:
    std::string AddObject(IDispatch* object);
    void Create(const std::string& name, IDispatch* object);

    Tcl_Interp* interp_;
    std::vector<std::string> commands_;
    unsigned long next_ = 0;
};

} // namespace vlm::tcl
