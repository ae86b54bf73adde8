// velmora configure --snapshot over a rule holding Excel Access and Excel Iterator on a workbook that
// openpyxl writes, run as its own process without a display against the registered libraries and the
// spreadsheet stand-in: one picture of each page of both sheets, and the rule set file unchanged.
#include "zintar/ExcelAccess.h"
#include "zintar/ExcelIterator.h"

#include "filters/tests/RunTestSupport.h"
#include "host/tests/ui/SheetSnapshots.h"
#include "platform/com/Guid.h"
#include "zintar/tests/components/ExcelComponentTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace excel_sheets_command_test {

namespace {

std::string Descriptor(const std::string& name, LONG category, LONG flags, const std::string& book) {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + name +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + book +
           "'\r\ncomponent CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n"
           "Variables='Email'\r\nSheetAction=1\r\n}\r\n}\r\n";
}

std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

} // namespace

class ExcelSheetsCommand : public excel_component_test::ExcelComponentFixture {};

TEST_F(ExcelSheetsCommand, SnapshotRendersBothPagesOfBothSheets) {
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    const std::string book = Book("contacts.xlsx");
    WriteBook(book, {{"'Name'", "'Email'"}, {"'Ann'", "'ann@example.com'"}});
    const std::string access = Component(CLSID_KVBExcelAccess, Descriptor("ExcelAccess1", 4, 0x20042, book) +
                                                                   "CustomString='A1:B9'\r\n");
    // The iterator as the condition of an item, the way a rule holds it.
    const std::string iterator =
        Component(CLSID_KVBExcelIterator, Descriptor("ExcelIterator1", 256, 0x32, book) +
                                              "Name=''\r\nNumber='Row'\r\nSource=0\r\n"
                                              "SourceName=''\r\nStringEnd=''\r\n");
    const std::string item =
        "component {831157D9-74C0-40ED-A869-66F2E6C1034A}\r\n{\r\ncomponent Condition " +
        iterator.substr(std::string("component ").size()) +
        "component Holder {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n{\r\n"
        "component Components {997CA629-054A-4DB8-9A65-7FD3A279CB46}\r\n{\r\n}\r\n}\r\n}\r\n";
    const std::string rules = home.Path() + "/rules.txt";
    std::ofstream(rules, std::ios::binary) << RuleSetText(ProcessingRuleText(1, "Contacts", access + item));
    vlm::testing::ExpectSheetSnapshots(
        home, rules,
        {{"ExcelAccess1", {"Excel_Access-1.png", "Excel_Access-2.png"}},
         {"ExcelIterator1", {"Excel_Iterator-1.png", "Excel_Iterator-2.png"}}});
}

} // namespace excel_sheets_command_test
