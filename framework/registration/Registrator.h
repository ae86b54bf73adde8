// IKVBRegistrator: how objects of the system create each other and reach the host's services.
//
// Each library has a module registrator that creates the classes of its own object map and passes
// every other request to its parent; the host keeps one system registrator, the parent of all module
// registrators, which asks each listed module registrator in turn for a class and hands out the host
// objects advised for an interface id. The class ids and interface ids travel as pointers: a null
// class id asks for the host object advised for the interface id.
#pragma once

#include "platform/com/Unknown.h"

struct IKVBRegistrator : IUnknown {
    static constexpr IID iid = MakeGuid("1472C68A-857E-425C-BB7A-9C1E8414D6C2");
    // Links the chain. A module registrator takes pRegistrator as its parent and writes itself
    // (AddRef'ed) into *ppLocal when ppLocal is given; the system registrator appends *ppLocal to its
    // list. Both null: a module registrator does nothing, the system registrator lets its list go.
    virtual HRESULT Initialize(IKVBRegistrator* pRegistrator, IKVBRegistrator** ppLocal) = 0;
    // An object of class *pclsid answering *piid, or with no class id the host object advised for
    // *piid. bLocal asks the module registrator to try its own library first. A success may leave
    // *ppUnk null: the caller checks the object, not only the result.
    virtual HRESULT CreateInstance2(GUID* pclsid, GUID* piid, LONG bLocal, IUnknown** ppUnk) = 0;
    // An object of a class of this registrator's own library, nothing else.
    virtual HRESULT CreateLocalInstance(GUID* pclsid, GUID* piid, IUnknown** ppUnk) = 0;
    // Hands sink out for *piid from now on; the cookie names it for Unadvise.
    virtual HRESULT Advise(GUID* piid, IUnknown* pSink, LONG* pCookie) = 0;
    virtual HRESULT Unadvise(LONG lCookie) = 0;

protected:
    ~IKVBRegistrator() = default;
};
