// IKVBMessageAttachments: the attachment list of a message.
//
// Reading: Parse walks a part tree and lists every part that names a file, and every uuencoded
// "begin" block inside plain text, each with a file name that is one safe path component. Writing:
// AttachFile, Attach and AttachObject build a new attachment part (Content-Disposition with the
// name, Content-Type from the name's extension, an encoded body) and list it; the caller takes the
// part through Part to put it into a message.
//
// Members (DISPIDs in brackets). By-index members treat any index outside 0 to Count - 1, negative
// ones included, as holding nothing: S_OK, no result, no change.
// - Parse [1] (part): appends the tree's attachments; null does nothing.
// - Count [2] get.
// - Remove [3] (index), RemoveAll [4]: drop entries and their parts.
// - Binary [5] get (index): the entry's body with its transfer encoding undone (a new decoder's
//   ParsePart); put is E_NOTIMPL.
// - Part [6] get (index): the entry's part; put is E_NOTIMPL.
// - Filename [7] get (index): the entry's name; put is E_NOTIMPL.
// - Parameters [8] put: held and released, read by nothing.
// - AttachFile [9] (path, out index): the file's bytes in base64 under the path's last component;
//   E_FAIL when it cannot be opened or read whole, is no regular file, or is too large for its
//   base64 body to fit a data object (from about 1.5 GiB, so every file of 4 GiB or more), with
//   the platform's code for why in the thread's last error.
// - Attach [10] (text, name, allow8BitHeaders, encoding, out index): the text's ANSI bytes;
//   E_FAIL for a null text.
// - AttachObject [11] (data, name, allow8BitHeaders, encoding, out index): the data object's
//   window; E_FAIL for a null object.
// Encoding numbers are those of TransferEncoding.h: 0 "8bit" (copied), 1 "quoted-printable", any
// other base64. A name with bytes above 0x7F is written as an encoded word unless
// allow8BitHeaders is not 0. The attach calls give the index -1 with E_FAIL when the body cannot
// be made.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"
#include "platform/com/DispatchTable.h"
#include "vortane/MessageParametersInterface.h"
#include "vortane/MessagePartInterface.h"

inline constexpr CLSID CLSID_KVBMessageAttachments = MakeGuid("22F172F0-73AE-434B-A949-259A25AE8B62");

struct IKVBMessageAttachments : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("2F038443-1732-46E9-8531-C08A7F1C891D");

    virtual HRESULT Parse(IKVBMessagePart* part) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT RemoveAll() = 0;
    virtual HRESULT get_Binary(LONG index, IKVBDataObject** data) = 0;
    virtual HRESULT put_Binary(LONG index, IKVBDataObject* data) = 0;
    virtual HRESULT get_Part(LONG index, IKVBMessagePart** part) = 0;
    virtual HRESULT put_Part(LONG index, IKVBMessagePart* part) = 0;
    virtual HRESULT get_Filename(LONG index, BSTR* name) = 0;
    virtual HRESULT put_Filename(LONG index, BSTR name) = 0;
    virtual HRESULT put_Parameters(IKVBMessageParameters* parameters) = 0;
    virtual HRESULT AttachFile(BSTR path, LONG* index) = 0;
    virtual HRESULT Attach(BSTR text, BSTR name, LONG allow8BitHeaders, LONG encoding, LONG* index) = 0;
    virtual HRESULT AttachObject(IKVBDataObject* data, BSTR name, LONG allow8BitHeaders, LONG encoding,
                                 LONG* index) = 0;

protected:
    ~IKVBMessageAttachments() = default;
};

template <> struct vlm::DispatchTable<IKVBMessageAttachments> {
    using I = IKVBMessageAttachments;
    static constexpr DispatchMember members[] = {
        DispMethod<&I::Parse>("Parse", 1),
        DispGet<&I::get_Count>("Count", 2),
        DispMethod<&I::Remove>("Remove", 3),
        DispMethod<&I::RemoveAll>("RemoveAll", 4),
        DispGet<&I::get_Binary>("Binary", 5),
        DispPut<&I::put_Binary>("Binary", 5),
        DispGet<&I::get_Part>("Part", 6),
        DispPut<&I::put_Part>("Part", 6),
        DispGet<&I::get_Filename>("Filename", 7),
        DispPut<&I::put_Filename>("Filename", 7),
        DispPut<&I::put_Parameters>("Parameters", 8),
        DispMethod<&I::AttachFile>("AttachFile", 9),
        DispMethod<&I::Attach>("Attach", 10),
        DispMethod<&I::AttachObject>("AttachObject", 11),
    };
};
