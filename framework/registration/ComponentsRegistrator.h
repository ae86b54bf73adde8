// The components library's module registrator (coclass KVBComponentsRegistrator).
#pragma once

#include "framework/registration/RegistratorImpl.h"

inline constexpr CLSID CLSID_KVBComponentsRegistrator = MakeGuid("55F6C906-23A6-48F9-B838-E7D581A1C56B");

class CKVBComponentsRegistrator final
    : public CKVBRegistratorImpl<CKVBComponentsRegistrator, CLSID_KVBComponentsRegistrator> {};
