// CKVBExcelCacheItem: the class behind IKVBExcelCacheItem (ExcelCacheItemInterface.h). It never
// calls the application: every operation is a request to the spreadsheet worker (ExcelThread.h), and
// the workbook and sheet it keeps are the worker's objects, only passed back to it. Without a running
// worker its requests fail at once: Open leaves it empty, the getters hand out nothing, and Close
// lets go of what it holds.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "zintar/ExcelCacheItemInterface.h"

class CKVBExcelCacheItem final
    : public vlm::ComClass<CKVBExcelCacheItem, vlm::DispatchImpl<IKVBExcelCacheItem>> {
public:
    static constexpr CLSID clsid = CLSID_KVBExcelCacheItem;

    HRESULT Open(BSTR bstrBook, LONG lSheet) override;
    HRESULT Close() override;
    HRESULT get_Application(IDispatch** pVal) override;
    HRESULT get_Workbook(IDispatch** pVal) override;
    HRESULT get_Sheet(IDispatch** pVal) override;

    void FinalRelease();

private:
    HRESULT HandOut(IDispatch* held, IDispatch** pVal);

    bool closed_ = false;
    ComPtr<IDispatch> workbook_;
    ComPtr<IDispatch> sheet_;
};
