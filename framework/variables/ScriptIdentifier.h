// Whether a name can stand in a rule script as a variable of its own, as placeholder declarations
// write it: ASCII letters, digits, "_" and "$", not starting with a digit, and neither a reserved
// word of the language (keywords, words kept for later and the literals null, true and false) nor
// the name of a standard global object (Object, Math, undefined, ...). A reserved word does not
// compile; a standard global, declared as "name new Object", would replace that object for the
// whole script: after "Object new Object" no later "new Object" works.
//
// Letters beyond ASCII are refused too: the script would take some of them (not all the ones a
// byte string can carry), and a name that fails there fails the whole rule.
#pragma once

#include <string_view>

bool KVBIsScriptIdentifier(std::string_view name);
