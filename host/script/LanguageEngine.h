// The language engine behind a KVBScriptEngine prepared for a language other than JScript: an
// Active Scripting engine created by its class id (CoCreateInstance, so a registered library serves
// it), whose site is a small object that forwards to the script engine object as long as that lives
// (the engine holds its site; the site must not hold the object that holds the engine).
//
// The engine object's code goes to the language engine whole: Parse resets it (InitNew) and parses
// the code as persistent text; Run parses first when the code changed since, then starts the engine
// (the code runs once, with the named items the site resolves at that moment) and sets it back to
// initialised, ready for the next run. Failures come back as the engine's HRESULT
// (SCRIPT_E_REPORTED once it told the site through OnScriptError).
#pragma once

#include "platform/com/ActiveScript.h"

#include <memory>
#include <string>

class LanguageSite;

class LanguageEngine {
public:
    // The engine of class id language, its site forwarding to owner. REGDB_E_CLASSNOTREG and the like
    // when no library serves it; E_NOINTERFACE when it does not parse text.
    static HRESULT Create(const CLSID& language, IActiveScriptSite* owner,
                          std::unique_ptr<LanguageEngine>& out);
    ~LanguageEngine();
    LanguageEngine(const LanguageEngine&) = delete;
    LanguageEngine& operator=(const LanguageEngine&) = delete;

    bool Is(const CLSID& language) const { return language == language_; }
    HRESULT AddName(const std::u16string& name);
    void CodeChanged() { parsed_ = false; }
    HRESULT Parse(const std::u16string& code);
    HRESULT Run(const std::u16string& code);

private:
    LanguageEngine() = default;

    CLSID language_{};
    ComPtr<LanguageSite> site_;
    ComPtr<IActiveScript> script_;
    ComPtr<IActiveScriptParse> parse_;
    bool parsed_ = false;
};
