// IKVBMessageDecoder: applies a header block's "Content-Transfer-Encoding" to data objects, undoing
// it for reading (ParsePart, ParseObject) and choosing and writing it for sending (AssembleObject).
//
// Members (DISPIDs in brackets); all answer S_OK but Parse and the null pointers named below
// - Parameters [1] put: holds the header block (a reference of its own), releasing the one before;
//   null clears it.
// - ParsePart [2] (part, out data): holds the part's Headers as Parameters, then ParseObject of the
//   part's Body. E_POINTER for a null part.
// - Parse [3] (BSTR, out BSTR): E_NOTIMPL.
// - ParseObject [4] (data, out data): the window of data decoded by the held field: "base64",
//   "quoted-printable" and "x-uuencode" (any case) give a new data object; any other value, no
//   field, no Parameters, and a body that does not decode give data itself (a reference added), so
//   a body the decoder cannot read reaches the caller exactly as received.
// - AssembleObject [5] (data, out data): by DefaultTextEncoding, 1 a new object holding the window in
//   quoted-printable and 2 in base64 lines, each then named in "Content-Transfer-Encoding"; 0
//   leaves the data as it is (data itself) and names it "8bit" when the block has a "Content-Type";
//   any other number does nothing at all (data itself). Without Parameters no field is written.
// - DefaultTextEncoding [6] get/put: the number AssembleObject applies (TransferEncoding.h), stored
//   unchecked; 0 at first.
// Given a null data object, ParseObject and AssembleObject hand out null and change nothing. The out
// pointer of every member must not be null (E_POINTER).
#pragma once

#include "framework/interfaces/DataObjectInterface.h"
#include "platform/com/DispatchTable.h"
#include "vortane/MessageParametersInterface.h"
#include "vortane/MessagePartInterface.h"

inline constexpr CLSID CLSID_KVBMessageDecoder = MakeGuid("AF4A6297-AE47-497C-90AC-007DA57F94F8");

struct IKVBMessageDecoder : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("33484196-7C50-49B2-8C4D-48BE913AB354");

    virtual HRESULT put_Parameters(IKVBMessageParameters* parameters) = 0;
    virtual HRESULT ParsePart(IKVBMessagePart* pPart, IKVBDataObject** result) = 0;
    virtual HRESULT Parse(BSTR text, BSTR* result) = 0;
    virtual HRESULT ParseObject(IKVBDataObject* newVal, IKVBDataObject** result) = 0;
    virtual HRESULT AssembleObject(IKVBDataObject* newVal, IKVBDataObject** result) = 0;
    virtual HRESULT get_DefaultTextEncoding(LONG* encoding) = 0;
    virtual HRESULT put_DefaultTextEncoding(LONG encoding) = 0;

protected:
    ~IKVBMessageDecoder() = default;
};

template <> struct vlm::DispatchTable<IKVBMessageDecoder> {
    using I = IKVBMessageDecoder;
    static constexpr DispatchMember members[] = {
        DispPut<&I::put_Parameters>("Parameters", 1),
        DispMethod<&I::ParsePart>("ParsePart", 2),
        DispMethod<&I::Parse>("Parse", 3),
        DispMethod<&I::ParseObject>("ParseObject", 4),
        DispMethod<&I::AssembleObject>("AssembleObject", 5),
        DispGet<&I::get_DefaultTextEncoding>("DefaultTextEncoding", 6),
        DispPut<&I::put_DefaultTextEncoding>("DefaultTextEncoding", 6),
    };
};
