// Excel Access in running rules: velmora run, as its own process with the libraries and the spreadsheet
// stand-in registered in a temporary home, appends the orders of a mailbox to workbooks held open in the
// session's cache, and openpyxl reads them back.
// The component headers first: <fcntl.h>, which RunTestSupport.h takes in, names LOCK_WRITE a macro.
#include "parsers/LineParser.h"
#include "zintar/ExcelAccess.h"

#include "filters/tests/RunTestSupport.h"
#include "platform/com/Guid.h"
#include "zintar/tests/components/ExcelComponentTestSupport.h"

namespace excel_access_run_test {

namespace {

std::string Descriptor(const std::string& name, LONG category, LONG flags, const std::string& text,
                       const std::string& more = "") {
    return "component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n{\r\nRenderTitle='" + name +
           "'\r\nScriptName='" + name + "'\r\nCategory=" + std::to_string(category) +
           "\r\nFlags=" + std::to_string(flags) + "\r\nString='" + text + "'\r\n" + more + "}\r\n";
}

std::string Component(const CLSID& clsid, const std::string& body) {
    return "component " + vlm::GuidToString(clsid) + "\r\n{\r\n" + body + "}\r\n";
}

// The rest of the body line after start, into variable.
std::string LineParser(const std::string& name, const std::string& start, const std::string& variable) {
    return Component(CLSID_KVBLineParser, Descriptor(name, 2, 65, start) + "Name='" + variable +
                                              "'\r\nSource=1\r\nSourceName=''\r\nStringEnd=''\r\n");
}

// Appends Order to book, the workbook kept in the session's cache; rangeText, when given, bounds the rows.
std::string Append(const std::string& name, const std::string& book, const std::string& rangeText) {
    const LONG flags =
        static_cast<LONG>(KVBExcelAction::Append) | (rangeText.empty() ? 0 : KVBExcelAccessFlags::kRange);
    return Component(CLSID_KVBExcelAccess,
                     Descriptor(name, 4, flags, book,
                                "component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n{\r\n"
                                "Variables='Order'\r\nCacheEnable=1\r\nCacheSession=1\r\n}\r\n") +
                         "CustomString='" + rangeText + "'\r\n");
}

} // namespace

class ExcelAccessRun : public excel_component_test::ExcelComponentFixture {};

// Two components share one open workbook and a third switches between two books with each message: every
// append goes after the rows the others wrote, into the book its message names.
TEST_F(ExcelAccessRun, CachedAppendsOfOneRunFollowEachOtherAndTheirBooks) {
    WriteBook(Book("a.xlsx"), {{"'Order'"}, {"'a-0'"}});
    WriteBook(Book("b.xlsx"), {{"'Order'"}});
    {
        std::ofstream mbox(Book("orders.mbox"), std::ios::binary);
        const char* const books[] = {"a", "b", "a", "b", "a"};
        for (int i = 1; i <= 5; ++i)
            mbox << "From shop@example.org  Tue Dec 15 09:30:00 2026\nFrom: shop@example.org\nSubject: Order "
                 << i << "\n\nBook: " << books[i - 1] << "\nOrder: " << i << "\n\n";
    }
    ASSERT_NO_FATAL_FAILURE(RegisterLibraries(home));
    const std::string items = LineParser("LineParser1", "Book:", "Book") +
                              LineParser("LineParser2", "Order:", "Order") +
                              Append("ExcelAccess1", home.Path() + "/<%Book%>.xlsx", "") +
                              Append("ExcelAccess2", Book("a.xlsx"), "A1:A10");
    std::ofstream(Book("rules.txt"), std::ios::binary) << RuleSetText(ProcessingRuleText(1, "Orders", items));
    const vlm::testing::Outcome run =
        vlm::testing::Velmora(home, {"run", Book("rules.txt"), Book("orders.mbox")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadBook(Book("a.xlsx")),
              (std::vector<std::string>{"['Order']", "['a-0']", "['1']", "['1']", "['2']", "['3']", "['3']",
                                        "['4']", "['5']", "['5']"}));
    EXPECT_EQ(ReadBook(Book("b.xlsx")), (std::vector<std::string>{"['Order']", "['2']", "['4']"}));
}

} // namespace excel_access_run_test
