// A rule set kept as component text in a file: one component block, the rule set, with nothing but
// blank lines before and after it. Loading makes the classes the registry names, so the host's
// runtime must stand.
//
// A rule set loads whole or not at all: a file cut short, text outside the block, a block that
// nests deeper than the readers allow, a block whose class cannot be made and anything the loader
// reports (its message boxes, which are taken, not shown) fail the load, so that no command runs or
// saves part of a rule set.
//
// Each function answers an error line ("" on success) that names the file and says in words what is
// wrong: the system's words for a file that cannot be read, the registry's for a registry that
// cannot be read.
#pragma once

#include "framework/interfaces/RuleArrayInterface.h"

#include <string>
#include <string_view>
#include <vector>

namespace vlm::host {

// warnings, when given, receives a line for each setting the text names that its component does not
// take (SettingWarnings.h), "PATH line N: ...": the rule set still loads.
std::string LoadRuleSetFile(const std::string& path, ComPtr<IKVBRuleArray>& rules,
                            std::vector<std::string>* warnings = nullptr);

// Whether one of the system's own libraries serves a class: asked only to word a class that is not
// registered, so that `velmora register` is suggested for the system's classes alone.
using SystemClassProbe = bool (*)(REFCLSID clsid);
// Set once by the command line. Without a probe an unregistered class is taken for one of the system's.
void SetSystemClassProbe(SystemClassProbe probe);

// Where text is not one component block as the readers take it (LF ends a line, CR is dropped,
// blanks around a line do not count): the first line that is not blank must be a "component"
// header, each header must be followed by its "{", every "{" must follow a header, the block must
// be closed and only blank lines may follow it. Empty when it is one block; else the reason, with
// its line number.
std::string BlockShapeProblem(std::string_view text);

// A rule set of its own with the same rules: what rules saves as text, loaded again. An error line,
// "" on success.
std::string CopyRuleSet(IKVBRuleArray* rules, ComPtr<IKVBRuleArray>& copy);

// Ends the reference cycle between the rule set and the rules linked to it.
void UnlinkRules(IKVBRuleArray* rules);

// The rule set's component text as a file holds it: its block at indent 0.
std::string RuleSetText(IKVBRuleArray* rules, std::string& text);

// Replaces the file at path (a symbolic link's target) with text, so that the file holds the old or
// the new text whatever happens: the text goes into a new file beside it, with the old file's
// permission bits, is flushed to disk and renamed over it. On failure the file is left as it was.
std::string ReplaceFileText(const std::string& path, std::string_view text);

} // namespace vlm::host
