// The zintar library's module registrator (coclass KVBZintarRegistrator): creating it makes it the
// library's KVBModuleRegistrator and starts the spreadsheet worker when none runs; the host's shutdown
// of the registrator chain stops the worker.
#pragma once

#include "framework/registration/RegistratorImpl.h"

inline constexpr CLSID CLSID_KVBZintarRegistrator = MakeGuid("5B8F523B-8D08-48E9-9669-DEAD04113989");

class CKVBZintarRegistrator final
    : public CKVBRegistratorImpl<CKVBZintarRegistrator, CLSID_KVBZintarRegistrator> {
public:
    HRESULT FinalConstruct();
    void OnShutdown();
};
