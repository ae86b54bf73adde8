// IKVBDataObject: a byte buffer passed around the system for raw message data. The object holds one
// VARIANT over a one-dimensional SAFEARRAY of bytes and a window (Position, Length) into it.
// Other libraries reach the class by CLSID_KVBDataObject only.
//
// Ownership
// - SetData takes a share of the given array: the object keeps one SafeArrayLock on it while it
//   holds it. When it lets go (the next SetData, or its end) it unlocks the array and destroys it;
//   the destruction is refused while another data object still locks it, so an array shared by
//   several data objects is freed by the last one. The caller must neither clear the VARIANT given
//   to SetData nor destroy its array afterwards.
// - GetData copies the held VARIANT bit for bit (same array, nothing added): a borrowed view, valid
//   while the object holds that array. The receiver never clears it. VT_EMPTY before any SetData.
//   Through Invoke the result is the same view: the array's lock makes the caller's VariantClear
//   leave it alone, and a caller that keeps the value copies it (VariantCopy) at once.
// - Through Invoke, SetData receives a copy of the caller's array (as every by-value VARIANT
//   argument arrives), so a script never shares an array with a data object.
// - An array is filled by whoever made its data object before the object is handed on, and never
//   written in place after: a change is a new array. Readers rely on it to tell unchanged bytes by
//   array and window alone (vlm::DataObjectMark).
//
// Members (DISPIDs in brackets)
// - GetData [1] (lType, pUnknown, out VARIANT): lType and pUnknown are ignored (callers pass
//   VT_UI1 and null).
// - SetData [2] (lType, pUnknown, VARIANT, bRelease): lets go of the held array, then holds the
//   given one with Position 0 and Length = element count - 1 (-1 for an empty array): arrays are
//   made one element longer than their data, the last element 0, so the byte just behind the full
//   window is that 0. lType, pUnknown and bRelease are ignored. Given the array it already holds it
//   only resets the window. A value that is not a one-dimensional array (VT_ARRAY, not by
//   reference, non-null) is refused with E_INVALIDARG and changes nothing; its owner keeps it.
// - Position [3], Length [4]: plain stored numbers, set by anyone (scripts included) and never
//   checked. Readers clamp the window to the array instead (see DataObjectBytes.h).
#pragma once

#include "platform/com/DispatchTable.h"

inline constexpr CLSID CLSID_KVBDataObject = MakeGuid("4052C128-8957-4CD5-ABDE-89EC8E56E5AF");

struct IKVBDataObject : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("51C6AA93-8472-489F-B14E-E2DCF3FEF1E0");
    virtual HRESULT GetData(LONG lType, IUnknown* pUnknown, VARIANT* pVariant) = 0;
    virtual HRESULT SetData(LONG lType, IUnknown* pUnknown, VARIANT pVariant, LONG bRelease) = 0;
    virtual HRESULT get_Position(LONG* position) = 0;
    virtual HRESULT put_Position(LONG position) = 0;
    virtual HRESULT get_Length(LONG* length) = 0;
    virtual HRESULT put_Length(LONG length) = 0;

protected:
    ~IKVBDataObject() = default;
};

template <> struct vlm::DispatchTable<IKVBDataObject> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IKVBDataObject::GetData>("GetData", 1),
        DispMethod<&IKVBDataObject::SetData>("SetData", 2),
        DispGet<&IKVBDataObject::get_Position>("Position", 3),
        DispPut<&IKVBDataObject::put_Position>("Position", 3),
        DispGet<&IKVBDataObject::get_Length>("Length", 4),
        DispPut<&IKVBDataObject::put_Length>("Length", 4),
    };
};
