// IKVBMessageParts: the body of one MIME entity as a list of body parts, with that entity's header
// list (Parameters, typically the enclosing part's Headers).
//
// One level at a time: ParseObject splits the body in a data object's window at the delimiter
// "--" + the boundary of Parameters' Content-Type into parts, each parsed with its own header block
// and sharing the window's array; a body of an entity without a boundary becomes one part whose
// Body is the whole window and whose header list is empty. Parts found are appended (the list is
// not emptied first). AssembleObject writes headers and parts back as one byte buffer.
// ChangeContentType turns a single-part entity into a multipart one, or wraps a
// multipart/alternative entity into a multipart/mixed one, so that attachments can be added.
//
// Indexes are 0-based; an index at or beyond PartsCount holds nothing (success, no change); a
// negative index is E_INVALIDARG. Type and subtype numbers are those of IKVBMessageContentType.
#pragma once

#include "framework/interfaces/DataObjectInterface.h"
#include "platform/com/DispatchTable.h"
#include "vortane/MessageParametersInterface.h"
#include "vortane/MessagePartInterface.h"

// Parts nested deeper than this stay opaque bodies, for the library's part trees and for callers that
// walk parts lists themselves. Real mail nests a handful of levels; the limit keeps a hostile message
// from making work (each level rescans its own bytes) grow with its depth.
inline constexpr int kKVBMaxPartNesting = 64;

inline constexpr CLSID CLSID_KVBMessageParts = MakeGuid("72119D0C-A8F5-42AD-ACAB-018CC02AF643");

struct IKVBMessageParts : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("1386E603-155C-4D0A-9A73-E0C50D6B2F4D");

    virtual HRESULT get_Part(LONG index, IKVBMessagePart** part) = 0;
    // Inside the list: replaces the entry; any other index appends. A null part is E_POINTER.
    virtual HRESULT put_Part(LONG index, IKVBMessagePart* part) = 0;
    virtual HRESULT get_PartsCount(LONG* count) = 0;
    virtual HRESULT RemovePart(LONG index) = 0;
    virtual HRESULT RemoveAll() = 0;
    virtual HRESULT Parse(BSTR text) = 0;
    // A null object: success, nothing done.
    virtual HRESULT ParseObject(IKVBDataObject* data) = 0;
    // The text of AssembleObject.
    virtual HRESULT Assemble(BSTR* text) = 0;
    // E_UNEXPECTED without Parameters.
    virtual HRESULT AssembleObject(IKVBDataObject** data) = 0;
    // get creates an empty list when there is none; put shares the caller's list.
    virtual HRESULT get_Parameters(IKVBMessageParameters** parameters) = 0;
    virtual HRESULT put_Parameters(IKVBMessageParameters* parameters) = 0;
    // E_UNEXPECTED without Parameters. Only a multipart request restructures an entity that already
    // has a Content-Type; one without gets the requested type with a new boundary.
    virtual HRESULT ChangeContentType(LONG type, LONG subtype) = 0;
    virtual HRESULT ChangeContentTypeStr(BSTR contentType) = 0;
    // The field of that name in Parameters; without Parameters: success, nothing done.
    virtual HRESULT get_ContentType(BSTR* value) = 0;
    virtual HRESULT put_ContentType(BSTR value) = 0;
    virtual HRESULT get_ContentDisposition(BSTR* value) = 0;
    virtual HRESULT put_ContentDisposition(BSTR value) = 0;
    virtual HRESULT get_ContentTransferEncoding(BSTR* value) = 0;
    virtual HRESULT put_ContentTransferEncoding(BSTR value) = 0;

protected:
    ~IKVBMessageParts() = default;
};

template <> struct vlm::DispatchTable<IKVBMessageParts> {
    using I = IKVBMessageParts;
    static constexpr DispatchMember members[] = {
        DispGet<&I::get_Part>("Part", 1),
        DispPut<&I::put_Part>("Part", 1),
        DispGet<&I::get_PartsCount>("PartsCount", 2),
        DispMethod<&I::RemovePart>("RemovePart", 3),
        DispMethod<&I::RemoveAll>("RemoveAll", 4),
        DispMethod<&I::Parse>("Parse", 5),
        DispMethod<&I::ParseObject>("ParseObject", 6),
        DispMethod<&I::Assemble>("Assemble", 7),
        DispMethod<&I::AssembleObject>("AssembleObject", 8),
        DispGet<&I::get_Parameters>("Parameters", 9),
        DispPut<&I::put_Parameters>("Parameters", 9),
        DispMethod<&I::ChangeContentType>("ChangeContentType", 10),
        DispMethod<&I::ChangeContentTypeStr>("ChangeContentTypeStr", 11),
        DispGet<&I::get_ContentType>("ContentType", 12),
        DispPut<&I::put_ContentType>("ContentType", 12),
        DispGet<&I::get_ContentDisposition>("ContentDisposition", 13),
        DispPut<&I::put_ContentDisposition>("ContentDisposition", 13),
        DispGet<&I::get_ContentTransferEncoding>("ContentTransferEncoding", 14),
        DispPut<&I::put_ContentTransferEncoding>("ContentTransferEncoding", 14),
    };
};
