// CKVBExcelThread: the one thread of the process that holds the spreadsheet application and every
// workbook and sheet opened through it. Other threads hand it requests through seven request slots
// (ExcelRequests.h) with Submit and receive its objects as marshalled streams.
//
// One worker runs at a time: KVBStartExcelThread starts it when none runs and returns once its loop
// serves requests; KVBStopExcelThread lets the requests in progress finish, refuses new ones, then
// has the worker save and close every workbook it still holds and quit the application before it
// ends. After that, Submit fails at once.
#pragma once

#include "framework/host/RequestSlot.h"
#include "zintar/ExcelDriver.h"
#include "zintar/ExcelRequests.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CKVBExcelThread {
public:
    // Hands request and argument to the running worker's slot and waits, serving the calling
    // thread's messages, until the worker has run it: TRUE then. FALSE at once when no worker runs,
    // it is stopping or this is its own thread, and for a slot other than 1 to 6 (the quit slot is
    // the stopper's).
    static BOOL Submit(int slot, void* request, LONG argument);

    CKVBExcelThread(const CKVBExcelThread&) = delete;
    CKVBExcelThread& operator=(const CKVBExcelThread&) = delete;

private:
    friend void KVBStartExcelThread();
    friend void KVBStopExcelThread();

    CKVBExcelThread() = default;
    ~CKVBExcelThread();

    static DWORD ThreadMain(LPVOID worker);
    void Run();
    // Has the loop end, waits for the thread and closes its handle.
    void Stop();

    void OnOpen(KVBExcelOpenRequest& request);
    void OnClose(KVBExcelCloseRequest& request);
    void OnLock();
    void OnMarshalApplication(KVBExcelApplicationRequest& request);
    void OnMarshalDispatch(KVBExcelDispatchRequest& request);
    void Serve(int slot);

    struct Closed {
        std::string failure;
        // The messages whose rows the failed save left unsaved.
        int unsavedMessages = 0;
    };
    Closed SaveAndClose(IDispatch* workbook, bool keepBeside);
    // The path the holder's workbook was opened with, its first holder forgotten.
    std::string ForgetWorkbook(IDispatch* workbook);
    bool IsHeld(IDispatch* workbook) const;
    void QuitApplication();
    void CloseEverything();

    KVBRequestSlot slots_[kKVBExcelSlotCount];
    HANDLE thread_ = nullptr;
    CKVBExcelDriver application_;
    // Opened through this worker and not yet closed, once per holder (a workbook opened twice is named
    // twice), with the path it was opened with; their number is the open-workbook count.
    struct OpenWorkbook {
        ComPtr<IDispatch> workbook;
        std::string path;
    };
    std::vector<OpenWorkbook> openWorkbooks_;
    // Held by every handler for its whole run; the lock and unlock requests only take it.
    std::mutex mutex_;
};

void KVBStartExcelThread();
void KVBStopExcelThread();
// The running worker's slot array, null when none runs.
KVBRequestSlot* KVBExcelRequestSlots();
// The running worker's number, counted from 1 at each start; 0 while none runs or it is stopping.
uint64_t KVBExcelRunningWorker();
