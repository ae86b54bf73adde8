// CKVBExcelPageWorkbook: what a spreadsheet configuration page reads from a workbook while it is shown:
// the names of its sheets and the headings of a sheet (row 1, A1:Z1, up to the first cell that holds no
// text). It reaches the worker's application through a cache item of its own, so the page's calls go
// through proxies like the components' do.
//
// A failed call shows a message box "PREFIX COleDispatchException. Code: ..., Description: "..."."
// (or "PREFIX COleException. Code: ...", "PREFIX General Exception") and keeps what was read before.
// The workbook the page opened is closed unsaved when another is opened and when the page lets go;
// one that was already open in the application (a component's) is left alone.
#pragma once

#include "zintar/ExcelCacheItemInterface.h"
#include "zintar/ExcelDriver.h"

#include <string>
#include <vector>

class CKVBExcelPageWorkbook {
public:
    explicit CKVBExcelPageWorkbook(std::string failurePrefix) : failurePrefix_(std::move(failurePrefix)) {}
    ~CKVBExcelPageWorkbook() { Disconnect(); }
    CKVBExcelPageWorkbook(const CKVBExcelPageWorkbook&) = delete;
    CKVBExcelPageWorkbook& operator=(const CKVBExcelPageWorkbook&) = delete;

    // Starts the worker's application; without one the page works as a plain form.
    void Connect();
    bool Connected() const { return !application_.Empty(); }
    // Opens path in place of the workbook opened before and appends its sheet names to names.
    void Open(const std::string& path, std::vector<std::string>& names);
    // Appends the headings of the zero-based sheet of the open workbook to headings.
    void ReadHeadings(int sheet, std::vector<std::string>& headings);
    // Closes the page's workbook and lets the application go (the worker quits it when no workbook
    // opened through it is left).
    void Disconnect();

private:
    void CloseOwnWorkbook();
    void ShowFailure(const std::exception& error) const;

    std::string failurePrefix_;
    ComPtr<IKVBExcelCacheItem> item_;
    CKVBExcelDriver application_;
    CKVBExcelDriver workbook_;
    // Whether workbook_ was opened by the page, not found open.
    bool ownsWorkbook_ = false;
};
