// Objects handed to Ruby code: each is a Velmora::ComObject (a BasicObject) standing for one IDispatch
// of the run; the references are held, and released, on the caller's thread, and an object kept past
// its run answers only with an error.
// - obj.Name reads a property, or calls a method without arguments; obj.Name(a, b) calls a method
//   (or reads an indexed property) with positional arguments; obj.Name = v writes a property (adding
//   it to an expando object). obj.to_s and obj[args] use the default member.
// - Every call is made on the caller's thread (RubyThread.h). A failing call raises
//   Velmora::ComError (a RuntimeError) with the object's description; its hresult is the HRESULT.
// Values: VT_EMPTY and VT_NULL are nil; booleans are true and false; integers and doubles are Integer
// and Float; text is a UTF-8 String (lone UTF-16 surrogates kept); objects are wrapped; anything
// else is its text. Back: nil is VT_EMPTY, an Integer VT_I4 (VT_R8 beyond its range), a String its
// text (from its own encoding), a wrapped object its IDispatch, any other object its to_s.
#pragma once

#include "platform/com/Dispatch.h"

#include <ruby.h>

#include <vector>

namespace vlm::ruby {

// The objects one run can reach; made and released on the caller's thread.
struct RunObjects {
    unsigned long long id = 0;
    std::vector<ComPtr<IDispatch>> objects;
};

// Defines Velmora::ComObject under module; on Ruby's thread, once.
void DefineObjectClass(VALUE module);

// Makes run the one whose objects wrappers reach (null: none); answers the one before.
RunObjects* EnterRun(RunObjects* run);

// A wrapper of the current run's object at index.
VALUE WrapObject(std::size_t index);

} // namespace vlm::ruby
