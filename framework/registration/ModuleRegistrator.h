// The library's module registrator and the calls through which the library's code creates objects.
//
// KVBModuleRegistrator holds one reference to the newest module registrator object created in this
// binary (CKVBRegistratorImpl sets it); every binary that compiles the framework in has its own,
// hence the hidden visibility. Read it at the moment of each call: a newer registrator replaces it.
#pragma once

#include "framework/registration/Registrator.h"

[[gnu::visibility("hidden")]] extern IKVBRegistrator* KVBModuleRegistrator;

// Makes registrator (may be null) the module registrator, releasing the one held before.
[[gnu::visibility("hidden")]] void KVBSetModuleRegistrator(IKVBRegistrator* registrator);
// Releases and clears it, as the library's start and end do.
[[gnu::visibility("hidden")]] void KVBReleaseModuleRegistrator();

// The start and end of a library, as one static object of it: the process-wide settings, COM for the
// loading thread, and no module registrator until the host creates one; the one still held at the end
// is let go while the library's code is still there.
struct [[gnu::visibility("hidden")]] KVBLibraryLifetime {
    KVBLibraryLifetime();
    ~KVBLibraryLifetime();
    KVBLibraryLifetime(const KVBLibraryLifetime&) = delete;
    KVBLibraryLifetime& operator=(const KVBLibraryLifetime&) = delete;
};

// The three requests the library makes of its module registrator. Unlike CreateInstance2 itself,
// a success always brings an object: a chain that answers without one gives
// CLASS_E_CLASSNOTAVAILABLE (a class) or E_NOINTERFACE (a host object), and a failure leaves *ppv
// null. E_POINTER without ppv; E_UNEXPECTED while the library has no module registrator.
//
// An object of this library's class when it has it (local 1), else from wherever the chain finds it.
[[gnu::visibility("hidden")]] HRESULT KVBCreateInstance(REFCLSID clsid, REFIID iid, void** ppv);
// An object of the class from the first library in the system's list that has it (local 0).
[[gnu::visibility("hidden")]] HRESULT KVBCreateSystemInstance(REFCLSID clsid, REFIID iid, void** ppv);
// The host's object advised for iid (the logger, the system object).
[[gnu::visibility("hidden")]] HRESULT KVBGetHostObject(REFIID iid, void** ppv);
