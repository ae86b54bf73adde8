// Persistence of objects in streams: the object's class id first, then its own data, so that a
// reader can create the right class before handing it the rest of the stream.
#pragma once

#include "platform/com/Stream.h"

struct IPersist : IUnknown {
    static constexpr IID iid = MakeGuid("0000010C-0000-0000-C000-000000000046");
    virtual HRESULT GetClassID(CLSID* clsid) = 0;

protected:
    ~IPersist() = default;
};

struct IPersistStream : IPersist {
    using BaseInterface = IPersist;
    static constexpr IID iid = MakeGuid("00000109-0000-0000-C000-000000000046");
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;

protected:
    ~IPersistStream() = default;
};

struct IPersistStreamInit : IPersist {
    using BaseInterface = IPersist;
    static constexpr IID iid = MakeGuid("7FD52380-4E07-101B-AE2D-08002B2EC713");
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
    virtual HRESULT InitNew() = 0;

protected:
    ~IPersistStreamInit() = default;
};

// The 16 bytes of a class id, field by field little-endian; a short read is STG_E_READFAULT.
HRESULT WriteClassStm(IStream* stream, REFCLSID clsid);
HRESULT ReadClassStm(IStream* stream, CLSID* clsid);

// GetClassID, WriteClassStm, then Save with clearDirty TRUE. OLE_E_BLANK for a null object.
HRESULT OleSaveToStream(IPersistStream* object, IStream* stream);
// ReadClassStm, CoCreateInstance of that class, then IPersistStream::Load. A null class id gives
// REGDB_E_CLASSNOTREG and no object; *out is null on every failure.
HRESULT OleLoadFromStream(IStream* stream, REFIID iid, void** out);
