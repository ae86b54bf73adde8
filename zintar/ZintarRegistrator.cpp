/*
 * Starts the spreadsheet worker even when the base construction fails, and stops it at shutdown.
 */
#include "zintar/ZintarRegistrator.h"

#include "zintar/ExcelThread.h"

HRESULT CKVBZintarRegistrator::FinalConstruct() {
    const HRESULT hr = CKVBRegistratorImpl::FinalConstruct();
    KVBStartExcelThread();
    return hr;
}

void CKVBZintarRegistrator::OnShutdown() {
    KVBStopExcelThread();
}
