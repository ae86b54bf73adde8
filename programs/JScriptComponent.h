// CKVBJScriptProcessor (coclass KVBJScriptProcessor, "JScript Component"): places the user's code (the
// descriptor's String) into the rule script at its position, after declaring the global variables
// listed in CustomString (one name a line; a line that is no script identifier, ScriptIdentifier.h, is
// left out) as new Objects. It runs nothing itself: Execute and
// AddVariable answer E_NOTIMPL.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"

#include <cstddef>
#include <string>
#include <vector>

inline constexpr CLSID CLSID_KVBJScriptProcessor = MakeGuid("3A757E92-5BEC-4331-93D7-86B8AEB23CCF");

inline constexpr KVBComponentRegistration KVBJScriptProcessorRegistration{
    "Components.KVBJScriptProcessor.1", "Components.KVBJScriptProcessor", "KVBJScriptProcessor Class",
    KVBCategoryScriptLanguages, "JScriptComponent"};

// A variable name is one line of the list; the rest of a longer line is no part of the name.
inline constexpr std::size_t kKVBMaxScriptVariableLine = 4095;

inline constexpr int IDI_KVB_JSCRIPT_COMPONENT = 262;

class CKVBJScriptProcessor final
    : public CKVBProcessorVariableImpl<
          CKVBJScriptProcessor, CLSID_KVBJScriptProcessor, IDI_KVB_JSCRIPT_COMPONENT,
          KVBCommandId(KVBCommandGroup::Processors, 5), KVBJScriptProcessorRegistration> {
public:
    static constexpr const char* helpPage = "JScriptCode";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Execute(LONG*) override { return E_NOTIMPL; }
    HRESULT AddVariable(BSTR, IDispatch*, LONG*) override { return E_NOTIMPL; }
    // The names of the global variable list, in order.
    HRESULT GetVariableCount(LONG* count) override;
    // The sheet "JScript Component" (JScriptComponentConfig.h); *flags 1 after OK, else 0.
    HRESULT Configure(IUnknown* context, LONG* flags) override;

private:
    std::vector<std::string> GlobalNames() const;
};
