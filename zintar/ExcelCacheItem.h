// CKVBExcelCacheItem: the class behind IKVBExcelCacheItem (ExcelCacheItemInterface.h). It never
// calls the application: every operation is a request to the spreadsheet worker (ExcelThread.h), and
// the workbook and sheet it keeps are the worker's objects, only passed back to it. The workbook or
// sheet unmarshalled for a thread is kept, so asking again on that thread costs no request while the
// same worker runs (a component asks for its sheet once a message). Without a running worker its
// requests fail at once: Open leaves it empty, the getters hand out nothing, and Close lets go of what
// it holds.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "zintar/ExcelCacheItemInterface.h"

#include <cstdint>
#include <mutex>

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
    // An object unmarshalled for one thread, kept so that thread's next request for it is answered
    // without a round trip to the worker while the worker that marshalled it runs.
    struct HandedOut {
        DWORD thread = 0;
        uint64_t worker = 0;
        ComPtr<IDispatch> object;
    };

    HRESULT HandOut(IDispatch* held, HandedOut& handedOut, IDispatch** pVal);
    // Close; with keepBeside a failed save leaves the rows not saved in a file beside the workbook. Answers
    // how many messages wrote those rows.
    int CloseKeeping(bool keepBeside);

    bool closed_ = false;
    ComPtr<IDispatch> workbook_;
    ComPtr<IDispatch> sheet_;
    // Guards the two below; never held across a request, whose wait may serve a call into this item.
    std::mutex handedOutMutex_;
    HandedOut workbookHandedOut_;
    HandedOut sheetHandedOut_;
};
