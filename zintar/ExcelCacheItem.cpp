#include "zintar/ExcelCacheItem.h"

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FailureTally.h"
#include "platform/win32/Thread.h"
#include "zintar/ExcelMarshal.h"
#include "zintar/ExcelSheetAccess.h"
#include "zintar/ExcelThread.h"

#include <mutex>
#include <utility>

HRESULT CKVBExcelCacheItem::Open(BSTR bstrBook, LONG lSheet) {
    KVBExcelOpenRequest request;
    request.book = bstrBook ? SysAllocStringLen(bstrBook, SysStringLen(bstrBook)) : nullptr;
    if (bstrBook && !request.book)
        return E_OUTOFMEMORY;
    request.sheetIndex = lSheet;
    SetErrorInfo(0, nullptr);
    if (!CKVBExcelThread::Submit(kKVBExcelOpenSlot, &request, 0))
        request.failure = "The spreadsheet worker is not running.";
    workbook_.Attach(request.workbook);
    sheet_.Attach(request.sheet);
    closed_ = false;
    SysFreeString(request.book);
    // Callers test the pointers; the reason is left for whoever wants to say it.
    if (!sheet_ && !request.failure.empty())
        vlm::ReportError(std::string_view("Zintar.ExcelCacheItem"), request.failure, E_FAIL,
                         IKVBExcelCacheItem::iid);
    return S_OK;
}

HRESULT CKVBExcelCacheItem::Close() {
    CloseKeeping(false);
    return S_OK;
}

int CKVBExcelCacheItem::CloseKeeping(bool keepBeside) {
    if (closed_)
        return 0;
    // Let go first, so the worker's release of its own references is the last one.
    HandedOut workbookHandedOut, sheetHandedOut;
    {
        std::lock_guard lock(handedOutMutex_);
        std::swap(workbookHandedOut, workbookHandedOut_);
        std::swap(sheetHandedOut, sheetHandedOut_);
    }
    workbookHandedOut = {};
    sheetHandedOut = {};
    KVBExcelCloseRequest request;
    request.sheet = sheet_.Detach();
    request.workbook = workbook_.Detach();
    request.keepBeside = keepBeside;
    SetErrorInfo(0, nullptr);
    // Served, the worker took both references; without a worker they are only let go.
    if (!CKVBExcelThread::Submit(kKVBExcelCloseSlot, &request, 0)) {
        ComPtr<IDispatch> sheet, workbook;
        sheet.Attach(request.sheet);
        workbook.Attach(request.workbook);
    }
    closed_ = true;
    // The save's failure is left as the thread's error info, as Open leaves its own.
    if (!request.failure.empty())
        vlm::ReportError(std::string_view("Zintar.ExcelCacheItem"), request.failure, E_FAIL,
                         IKVBExcelCacheItem::iid);
    return request.unsavedMessages;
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
    return HandOut(workbook_.Get(), workbookHandedOut_, pVal);
}

HRESULT CKVBExcelCacheItem::get_Sheet(IDispatch** pVal) {
    return HandOut(sheet_.Get(), sheetHandedOut_, pVal);
}

HRESULT CKVBExcelCacheItem::HandOut(IDispatch* held, HandedOut& handedOut, IDispatch** pVal) {
    if (!pVal || !held)
        return S_OK;
    const DWORD thread = GetCurrentThreadId();
    const uint64_t worker = KVBExcelRunningWorker();
    {
        std::lock_guard lock(handedOutMutex_);
        if (handedOut.object && handedOut.thread == thread && handedOut.worker == worker && worker != 0) {
            *pVal = ComPtr<IDispatch>(handedOut.object).Detach();
            return S_OK;
        }
    }
    KVBExcelDispatchRequest request;
    ComPtr<IDispatch> object(held);
    request.object = object.Get();
    CKVBExcelThread::Submit(kKVBExcelMarshalDispatchSlot, &request, 0);
    ComPtr<IStream> stream;
    stream.Attach(request.stream);
    ComPtr<IDispatch> local;
    KVBUnmarshalFromStream(stream.Get(), local.ReleaseAndGetAddressOf());
    if (local) {
        HandedOut kept{thread, worker, local};
        std::lock_guard lock(handedOutMutex_);
        std::swap(handedOut, kept);
        *pVal = local.Detach();
    }
    return S_OK;
}

// Released from a cache at the end of a message or session, no caller is left to ask why a save failed:
// it goes to the host's log, the rows not saved to a file beside the workbook, and every message whose row
// was not saved counts as a failed component. A message whose own save failed counted itself.
void CKVBExcelCacheItem::FinalRelease() {
    if (closed_)
        return;
    const int unsaved = CloseKeeping(true);
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info)
        return;
    vlm::Bstr description;
    info->GetDescription(description.ReleaseAndGetAddressOf());
    KVBExcelLogFailure(
        nullptr, vlm::Bstr(u"Excel Access").Get(),
        vlm::WideToAnsi(std::u16string_view(description.Get(), SysStringLen(description.Get()))));
    for (int failed = 0; failed < unsaved; ++failed)
        vlm::CountComponentFailure();
}
