#include "zintar/ExcelCacheItem.h"

#include "platform/com/Bstr.h"
#include "zintar/ExcelMarshal.h"
#include "zintar/ExcelThread.h"

HRESULT CKVBExcelCacheItem::Open(BSTR bstrBook, LONG lSheet) {
    KVBExcelOpenRequest request;
    request.book = bstrBook ? SysAllocStringLen(bstrBook, SysStringLen(bstrBook)) : nullptr;
    if (bstrBook && !request.book)
        return E_OUTOFMEMORY;
    request.sheetIndex = lSheet;
    CKVBExcelThread::Submit(kKVBExcelOpenSlot, &request, 0);
    workbook_.Attach(request.workbook);
    sheet_.Attach(request.sheet);
    closed_ = false;
    SysFreeString(request.book);
    return S_OK;
}

HRESULT CKVBExcelCacheItem::Close() {
    if (closed_)
        return S_OK;
    KVBExcelCloseRequest request;
    request.sheet = sheet_.Detach();
    request.workbook = workbook_.Detach();
    // Served, the worker took both references; without a worker they are only let go.
    if (!CKVBExcelThread::Submit(kKVBExcelCloseSlot, &request, 0)) {
        ComPtr<IDispatch> sheet, workbook;
        sheet.Attach(request.sheet);
        workbook.Attach(request.workbook);
    }
    closed_ = true;
    return S_OK;
}

HRESULT CKVBExcelCacheItem::get_Application(IDispatch** pVal) {
    if (!pVal)
        return S_OK;
    KVBExcelApplicationRequest request;
    CKVBExcelThread::Submit(kKVBExcelMarshalApplicationSlot, &request, 0);
    ComPtr<IStream> stream;
    stream.Attach(request.stream);
    KVBUnmarshalFromStream(stream.Get(), pVal);
    return S_OK;
}

HRESULT CKVBExcelCacheItem::get_Workbook(IDispatch** pVal) {
    return HandOut(workbook_.Get(), pVal);
}

HRESULT CKVBExcelCacheItem::get_Sheet(IDispatch** pVal) {
    return HandOut(sheet_.Get(), pVal);
}

HRESULT CKVBExcelCacheItem::HandOut(IDispatch* held, IDispatch** pVal) {
    if (!pVal || !held)
        return S_OK;
    KVBExcelDispatchRequest request;
    ComPtr<IDispatch> object(held);
    request.object = object.Get();
    CKVBExcelThread::Submit(kKVBExcelMarshalDispatchSlot, &request, 0);
    ComPtr<IStream> stream;
    stream.Attach(request.stream);
    ComPtr<IDispatch> local;
    KVBUnmarshalFromStream(stream.Get(), local.ReleaseAndGetAddressOf());
    if (local)
        *pVal = local.Detach();
    return S_OK;
}

void CKVBExcelCacheItem::FinalRelease() {
    Close();
}
