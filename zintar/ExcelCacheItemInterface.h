// IKVBExcelCacheItem: one open workbook and one of its sheets, held for the spreadsheet components.
//
// Members (DISPIDs in brackets), all S_OK; failures show as null results:
// - Open [1] (book, sheet): opens the workbook at book and its zero-based sheet on the worker; an item
//   is opened once. E_OUTOFMEMORY when the path cannot be copied.
// - Close [2]: saves and closes the workbook once; later calls do nothing.
// - Application [3], Workbook [4], Sheet [5] get: the object for use on the caller's thread; the out
//   pointer is left as it is when there is none (or it is null).
// Releasing an item that is not closed closes it.
#pragma once

#include "platform/com/DispatchTable.h"

inline constexpr CLSID CLSID_KVBExcelCacheItem = MakeGuid("A3BD17A2-0FF1-48F5-A582-F34E8AC53B7E");
inline constexpr IID LIBID_ZINTARLib = MakeGuid("F3EBF7B5-1276-4EEC-B32E-5DBC25199F42");

struct IKVBExcelCacheItem : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("B7F7C399-5D6B-4808-95C3-4E73803D0CA8");

    virtual HRESULT Open(BSTR bstrBook, LONG lSheet) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT get_Application(IDispatch** pVal) = 0;
    virtual HRESULT get_Workbook(IDispatch** pVal) = 0;
    virtual HRESULT get_Sheet(IDispatch** pVal) = 0;

protected:
    ~IKVBExcelCacheItem() = default;
};

template <> struct vlm::DispatchTable<IKVBExcelCacheItem> {
    using I = IKVBExcelCacheItem;
    static constexpr DispatchMember members[] = {
        DispMethod<&I::Open>("Open", 1),
        DispMethod<&I::Close>("Close", 2),
        DispGet<&I::get_Application>("Application", 3),
        DispGet<&I::get_Workbook>("Workbook", 4),
        DispGet<&I::get_Sheet>("Sheet", 5),
    };
};
