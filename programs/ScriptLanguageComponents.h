// The five script-language components (ExternalScriptEngine.h): Perl, Python, Ruby, Tcl and VBScript.
// The Tcl member is listed under no category; the others under Script Languages.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/registration/Categories.h"
#include "platform/scripting/LanguageClassIds.h"
#include "programs/ExternalScriptEngine.h"

// These ids identify the components themselves; the CLSID_PerlScript kind used in the language
// records below are separate ids, from LanguageClassIds.h.
inline constexpr CLSID CLSID_KVBPerlScriptCode = MakeGuid("2CC389B7-3D0A-4739-90D6-F3742B59C145");
inline constexpr CLSID CLSID_KVBPytonScriptCode = MakeGuid("1BD4AF72-FA25-4D85-85FF-22B90C23EC0F");
inline constexpr CLSID CLSID_KVBRubyScriptCode = MakeGuid("78DB1B52-FA46-400E-88DA-146E559D6D6A");
inline constexpr CLSID CLSID_KVBTclScriptCode = MakeGuid("EC0D8711-6B6D-4365-A801-28105DA8755E");
inline constexpr CLSID CLSID_KVBVBScriptCode = MakeGuid("503A8D18-307F-4C01-ABD0-DE6338EE4DE5");

// Each icon id is used twice below, in the language's page ids and as a template argument of its
// class; change both together.
inline constexpr int IDI_KVB_VBSCRIPT_COMPONENT = 261;
inline constexpr int IDI_KVB_PERL_COMPONENT = 269;
inline constexpr int IDI_KVB_RUBY_COMPONENT = 270;
inline constexpr int IDI_KVB_PYTHON_COMPONENT = 271;
inline constexpr int IDI_KVB_TCL_COMPONENT = 272;

inline constexpr KVBComponentRegistration KVBPerlScriptCodeRegistration{
    "Components.KVBPerlScriptCode.1", "Components.KVBPerlScriptCode", "KVBPerlScriptCode Class",
    KVBCategoryScriptLanguages, "PLScriptComponent"};
// The spelling KVBPyton is part of the registered names, so correcting it would break lookups by
// those strings. The language record below is spelled KVBPythonScriptLanguage.
inline constexpr KVBComponentRegistration KVBPytonScriptCodeRegistration{
    "Components.KVBPytonScriptCode.1", "Components.KVBPytonScriptCode", "KVBPytonScriptCode Class",
    KVBCategoryScriptLanguages, "PYScriptComponent"};
inline constexpr KVBComponentRegistration KVBRubyScriptCodeRegistration{
    "Components.KVBRubyScriptCode.1", "Components.KVBRubyScriptCode", "KVBRubyScriptCode Class",
    KVBCategoryScriptLanguages, "RBScriptComponent"};
// Category 0 is what keeps this component out of the category lists; its class and language record
// are as complete as the others.
inline constexpr KVBComponentRegistration KVBTclScriptCodeRegistration{
    "Components.KVBTclScriptCode.1", "Components.KVBTclScriptCode", "KVBTclScriptCode Class", 0, ""};
inline constexpr KVBComponentRegistration KVBVBScriptCodeRegistration{
    "Components.KVBVBScriptCode.1", "Components.KVBVBScriptCode", "KVBVBScriptCode Class",
    KVBCategoryScriptLanguages, "VBScriptComponent"};

// The inner braces fill KVBScriptPageIds in order: dialog, grid, label, code, icon, help page,
// plainCode, help base. The dialog id is written twice and must agree: 1032 is 0x408, so the base
// is 0x84080000 and the code box 423 (0x1A7) gets help id 0x840801A7.
inline constexpr KVBScriptLanguage KVBPerlScriptLanguage{
    "Perl Script Component",
    "PLScriptComponent",
    "PLScriptCode",
    "PerlScript",
    CLSID_PerlScript,
    1,
    {1032, 421, 422, 423, IDI_KVB_PERL_COMPONENT, "html/PLScriptCode.htm", false, KVBDialogHelpBase(1032)}};
// Dialog 1034 and controls 427 to 429 come after Ruby's, although Python stands first here; the
// help base is 0x840A0000.
inline constexpr KVBScriptLanguage KVBPythonScriptLanguage{
    "Python Script Component",
    "PYScriptComponent",
    "PYScriptCode",
    "PythonScript",
    CLSID_PytonScript,
    3,
    {1034, 427, 428, 429, IDI_KVB_PYTHON_COMPONENT, "html/PYScriptCode.htm", false, KVBDialogHelpBase(1034)}};
// Dialog 1033 gives the help base 0x84090000, so the code box 426 (0x1AA) has help id 0x840901AA.
inline constexpr KVBScriptLanguage KVBRubyScriptLanguage{
    "Ruby Script Component",
    "RBScriptComponent",
    "RBScriptCode",
    "RubyScript",
    CLSID_RubyScript,
    3,
    {1033, 424, 425, 426, IDI_KVB_RUBY_COMPONENT, "html/RBScriptCode.htm", false, KVBDialogHelpBase(1033)}};
// Differs from the other four in two page values: plainCode is true, and the help base is a
// literal. KVBDialogHelpBase(1035) would give 0x840B0000, so putting the function here would
// change every help id of the page.
inline constexpr KVBScriptLanguage KVBTclScriptLanguage{
    "Tcl Script Component",
    "TclScriptComponent",
    "TclScriptCode",
    "TclScript",
    CLSID_TclScript,
    3,
    {1035, 430, 431, 432, IDI_KVB_TCL_COMPONENT, "html/TclScriptCode.htm", true, 0xF8050000u}};
// Its dialog and control ids lie outside the run used by the other languages; 258 is 0x102, which
// makes the help base 0x81020000.
inline constexpr KVBScriptLanguage KVBVBScriptLanguage{
    "VBScript Component",
    "VBSComponent",
    "VBScriptCode",
    "VBScript",
    CLSID_VBScript,
    1,
    {258, 354, 355, 356, IDI_KVB_VBSCRIPT_COMPONENT, "html/VBScriptCode.htm", false, KVBDialogHelpBase(258)}};

// The body is empty because the base template does all the work from its arguments; the class
// passes itself first, so that the base knows the final type.
class CKVBPerlScriptCode final
    : public CKVBExternalScriptEngine<CKVBPerlScriptCode, CLSID_KVBPerlScriptCode, IDI_KVB_PERL_COMPONENT,
                                      KVBCommandId(KVBCommandGroup::Processors, 9),
                                      KVBPerlScriptCodeRegistration, KVBPerlScriptLanguage> {};

// Command numbers do not follow the order of the classes: Python has 11 and Ruby 10.
class CKVBPytonScriptCode final
    : public CKVBExternalScriptEngine<CKVBPytonScriptCode, CLSID_KVBPytonScriptCode, IDI_KVB_PYTHON_COMPONENT,
                                      KVBCommandId(KVBCommandGroup::Processors, 11),
                                      KVBPytonScriptCodeRegistration, KVBPythonScriptLanguage> {};

class CKVBRubyScriptCode final
    : public CKVBExternalScriptEngine<CKVBRubyScriptCode, CLSID_KVBRubyScriptCode, IDI_KVB_RUBY_COMPONENT,
                                      KVBCommandId(KVBCommandGroup::Processors, 10),
                                      KVBRubyScriptCodeRegistration, KVBRubyScriptLanguage> {};

// Takes 12, the highest Processors number used here; 8 belongs to CKVBEXEProcessor, so a new
// component must avoid that one too.
class CKVBTclScriptCode final
    : public CKVBExternalScriptEngine<CKVBTclScriptCode, CLSID_KVBTclScriptCode, IDI_KVB_TCL_COMPONENT,
                                      KVBCommandId(KVBCommandGroup::Processors, 12),
                                      KVBTclScriptCodeRegistration, KVBTclScriptLanguage> {};

class CKVBVBScriptCode final
    : public CKVBExternalScriptEngine<CKVBVBScriptCode, CLSID_KVBVBScriptCode, IDI_KVB_VBSCRIPT_COMPONENT,
                                      KVBCommandId(KVBCommandGroup::Processors, 6),
                                      KVBVBScriptCodeRegistration, KVBVBScriptLanguage> {};
