// Placeholders in component settings: "<%" name "%>" stands for the current value of the script
// variable or global variable of that name (PlaceholderScanner.h gives the syntax). Collectors
// gather the names of a text; expanders copy a text with every complete placeholder replaced by its
// value from one of three sources. A name without a value, a failing read and a value that is neither
// text nor a number (an object, an empty value) expand to nothing; nothing is reported.
#pragma once

#include "framework/interfaces/GlobalVariableInterface.h"
#include "framework/text/TextBuffer.h"
#include "framework/text/UnknownStringTree.h"

#include <map>
#include <string>

// Names to script variable objects (a variable's "value" holds its value); collectors store null.
using KVBVariableTree = CKVBUnknownStringTree<IDispatch>;
// Names to the texts they expand to.
using KVBVariableMap = std::map<std::string, std::string>;

// Inserts every placeholder name of text into names with a null value (an entry of the name that is
// there already loses its object). A null text has no names.
void KVBCollectVariables(const char* text, KVBVariableTree& names);
// The same for the ANSI form of a BSTR.
void KVBCollectVariablesW(BSTR text, KVBVariableTree& names);
// Sets names[name] to the empty text for every placeholder name of text.
void KVBCollectVariablesToMap(const char* text, KVBVariableMap& names);

// The text a placeholder of name expands to from variables: the object's "value" when it is a BSTR,
// the text of a number (NumberPlaceholder.h), else empty.
std::string KVBVariableTreeText(const KVBVariableTree& variables, const std::string& name);
// The same, for a value that goes into a store: its lone surrogates as KVBValueText writes them.
std::string KVBVariableTreeValueText(const KVBVariableTree& variables, const std::string& name);

// Empties out, then writes text expanded from the variable objects of variables: a node with an
// object inserts the text of the object's "value" (KVBVariableTreeText). Returns out's text.
const char* KVBExpandVariables(const char* text, const KVBVariableTree& variables, CKVBTextBuffer<4096>& out);
// The same over at most length bytes of text (a 0 byte also ends it; a negative length is none).
const char* KVBExpandVariablesN(const char* text, int length, const KVBVariableTree& variables,
                                CKVBTextBuffer<4096>& out);
// The same for the ANSI form of a BSTR, up to its first zero character.
const char* KVBExpandVariablesW(BSTR text, const KVBVariableTree& variables, CKVBTextBuffer<4096>& out);

// text expanded from values: a name that is a key inserts its text. The result is the caller's,
// of any length.
std::string KVBExpandMapVariables(const char* text, const KVBVariableMap& values);
// The same into out, which is emptied first; returns out's text.
const char* KVBExpandMapVariablesInto(const char* text, const KVBVariableMap& values,
                                      CKVBTextBuffer<512>& out);
// Appends values[name] to out when name is a key.
template <int N>
void KVBAppendMapValue(const KVBVariableMap& values, const char* name, CKVBTextBuffer<N>& out) {
    if (!name)
        return;
    if (const auto found = values.find(name); found != values.end())
        out.AppendBytes(found->second.data(), static_cast<int>(found->second.size()));
}

// Empties out, then writes text expanded from globals: a name that ItemByName finds inserts that
// variable's value. Without globals every placeholder expands to nothing. Returns out's text.
const char* KVBExpandGlobalVariables(IKVBGlobalVariableArray* globals, const char* text, std::string& out);
