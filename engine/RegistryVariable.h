// CKVBRegistryVariable (coclass KVBRegistryVariable, kind 4): a global variable whose value lives in
// the registry (RegistryVariableKey.h), so it outlives the process and is shared by every process
// of the same home.
//
// value get: when the variable's key cannot be opened, DefaultValue is written as the value and a
// copy of it handed out; otherwise the text of the key's REG_SZ "CurrentValue" (empty when it is
// missing or of another type). value put: creates or opens the key and stores the text as REG_SZ
// "CurrentValue" with its terminator; registry failures are ignored (S_OK). The key path is made
// from Name at the first value access and kept. Reset and Initialize leave the stored value alone.
#pragma once

#include "engine/GlobalVariable.h"

#include <optional>
#include <string>

class CKVBRegistryVariable final
    : public CKVBGlobalVariableImpl<CKVBRegistryVariable, CLSID_KVBRegistryVariable, KVBVariableRegistry> {
public:
    HRESULT get_value(BSTR* value) override;
    HRESULT put_value(BSTR value) override;
    HRESULT Initialize(IUnknown*) override { return S_OK; }

private:
    const std::string& KeyPath();

    std::optional<std::string> keyPath_;
};
