// A scripted stand-in of the spreadsheet application for the tests: the members this library calls,
// under the application's DISPIDs, registered under the "Excel.Application" ProgID in a temporary
// registry for as long as a FakeExcel lives. It records what it was asked and fails where told.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/VariantHolder.h"
#include "platform/testing/TempHome.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fake_excel {

inline constexpr CLSID kFakeExcelClsid = MakeGuid("0E7A11C3-42D5-4B8E-9C61-5F2B7D3A9E04");

// The stand-in's record and its orders, shared by all its objects. Lock mutex to read or change it
// while a worker may be calling.
struct FakeExcelScript {
    std::mutex mutex;
    // Counts.
    int applicationsCreated = 0;
    int quits = 0;
    int saves = 0;
    int closes = 0;
    int nameLookups = 0;
    // In the order they happened: "open PATH", "saved PATH", "save PATH", "close PATH", "quit".
    std::vector<std::string> events;
    // The index argument of the last Sheets.Item call and Close's SaveChanges argument.
    VARTYPE sheetItemType = VT_EMPTY;
    int sheetItemValue = 0;
    VARTYPE closeSaveChangesType = VT_EMPTY;
    int closeSaveChangesValue = -1;
    // Threads that called the application's objects.
    std::set<std::thread::id> callers;
    // Orders.
    bool failCreate = false;
    bool failOpen = false;
    bool failSave = false;
    std::set<std::string> sheetItemFailsFor; // workbook paths whose Sheets.Item fails
    std::set<std::u16string> unknownNames;   // names GetIDsOfNames does not know
    int sheetCount = 3;
    // Cells of the range that Range and Cells answer: rows of values, row 1 first.
    std::vector<std::vector<vlm::Variant>> cells;
    int cellValueReads = 0;
    // The last call on a recorder object: its DISPID, call kind, argument types in call order, and
    // whether its last argument came as the property-put value.
    DISPID recordedId = DISPID_UNKNOWN;
    WORD recordedFlags = 0;
    std::vector<VARTYPE> recordedArgs;
    bool recordedPut = false;
};

// Registers the stand-in under "Excel.Application" in a temporary VELMORA_HOME while it lives.
class FakeExcel {
public:
    FakeExcel();
    ~FakeExcel();
    FakeExcel(const FakeExcel&) = delete;
    FakeExcel& operator=(const FakeExcel&) = delete;

    FakeExcelScript& Script() { return script_; }
    // Events recorded so far, copied under the lock.
    std::vector<std::string> Events();
    int Count(int FakeExcelScript::*counter);

    // An object of the stand-in made directly, for tests of the automation layer.
    ComPtr<IDispatch> NewApplication();
    ComPtr<IDispatch> NewRange();
    // An object that answers every member and records the call (see FakeExcelScript).
    ComPtr<IDispatch> NewRecorder();

private:
    vlm::testing::TempHome home_;
    FakeExcelScript script_;
    DWORD cookie_ = 0;
};

} // namespace fake_excel
