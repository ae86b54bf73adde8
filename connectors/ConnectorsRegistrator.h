// The connectors library's module registrator (coclass KVBConnectorsRegistrator): creating it makes it
// the library's KVBModuleRegistrator, through which the library's code creates objects.
#pragma once

#include "framework/registration/RegistratorImpl.h"

inline constexpr CLSID CLSID_KVBConnectorsRegistrator = MakeGuid("72A279FA-2D7C-4872-A7EE-79E6E0065615");

class CKVBConnectorsRegistrator final
    : public CKVBRegistratorImpl<CKVBConnectorsRegistrator, CLSID_KVBConnectorsRegistrator> {};
