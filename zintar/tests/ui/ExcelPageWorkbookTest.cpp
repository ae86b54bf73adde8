// The workbook a page opens to read sheet names and headings goes when the page goes, while a workbook
// a component holds open in the same application stays open and usable, even when the page shows it.
#include "zintar/ExcelAccessConfig.h"
#include "zintar/ExcelAutomation.h"
#include "zintar/tests/ui/ExcelPageTestSupport.h"

namespace excel_page_workbook_test {

using excel_page_test::Page;
using vlm::ui::testing::Click;

class ExcelPageWorkbook : public excel_page_test::ExcelPageFixture {
protected:
    // The workbooks open in the worker's application.
    static int32_t OpenBooks(IKVBExcelCacheItem* item) {
        ComPtr<IDispatch> application;
        item->get_Application(application.ReleaseAndGetAddressOf());
        return KVBExcelCount(KVBExcelWorkbooks(CKVBExcelDriver(application)));
    }
};

TEST_F(ExcelPageWorkbook, ThePagesWorkbookGoesAndAComponentsStays) {
    WriteBook(Book("held.xlsx"), {{"'Name'"}});
    WriteBook(Book("page.xlsx"), {{"'Name'"}});
    const ComPtr<IKVBExcelCacheItem> held = KVBExcelOpenItem(nullptr, Book("held.xlsx"), 0);
    ASSERT_EQ(OpenBooks(held.Get()), 1);
    const ComPtr<IUnknown> access = New(CLSID_KVBExcelAccess);
    for (const char* book : {"page.xlsx", "held.xlsx"}) {
        SCOPED_TRACE(book);
        SetPath(access.Get(), Book(book));
        Configure(access.Get(), [&](QDialog& window) {
            EXPECT_EQ(excel_page_test::Entries(Page(window, 0), IDC_KVB_XLACCESS_COLUMN),
                      std::vector<std::string>{"Name"});
            EXPECT_EQ(OpenBooks(held.Get()), std::string(book) == "page.xlsx" ? 2 : 1);
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(OpenBooks(held.Get()), 1);
        EXPECT_EQ(KVBExcelName(KVBExcelSheetOf(held.Get())), "Data") << "the component's sheet still answers";
    }
}

} // namespace excel_page_workbook_test
