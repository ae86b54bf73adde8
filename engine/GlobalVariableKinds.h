// The five kinds of global variable that keep their value in memory. They differ only in their
// kind number, which says when the host resets them (Reset of the array with that number):
// message 0, session 1, program 2, startup 3. The temporary kind's number is settable; it starts at
// its class's kind number, 5. The registry kind is RegistryVariable.h.
#pragma once

#include "engine/GlobalVariable.h"

class CKVBMessageVariable final
    : public CKVBGlobalVariableImpl<CKVBMessageVariable, CLSID_KVBMessageVariable, KVBVariableMessage> {};

class CKVBSessionVariable final
    : public CKVBGlobalVariableImpl<CKVBSessionVariable, CLSID_KVBSessionVariable, KVBVariableSession> {};

class CKVBProgramVariable final
    : public CKVBGlobalVariableImpl<CKVBProgramVariable, CLSID_KVBProgramVariable, KVBVariableProgram> {};

class CKVBStartupVariable final
    : public CKVBGlobalVariableImpl<CKVBStartupVariable, CLSID_KVBStartupVariable, KVBVariableStartup> {};

class CKVBTempVariable final
    : public CKVBGlobalVariableImpl<CKVBTempVariable, CLSID_KVBTempVariable, KVBVariableTemporary> {
public:
    HRESULT get_Type(LONG* type) override {
        if (!type)
            return E_POINTER;
        *type = type_;
        return S_OK;
    }
    HRESULT put_Type(LONG type) override {
        type_ = type;
        return S_OK;
    }

private:
    LONG type_ = KVBVariableTemporary;
};
