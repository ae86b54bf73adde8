// Excel Access over the real spreadsheet stand-in: each case writes a workbook with openpyxl, runs the
// component as the rule script runs it, and reads the workbook back with openpyxl.
#include "zintar/ExcelAccess.h"
#include "engine/Message.h"
#include "framework/holders/CacheSupport.h"
#include "platform/win32/FailureTally.h"
#include "zintar/ExcelAutomation.h"
#include "zintar/ExcelSheetAccess.h"
#include "zintar/tests/components/ExcelComponentTestSupport.h"

#include <sys/stat.h>

#include <map>

namespace excel_access_test {

using excel_component_test::ExcelComponentFixture;
using excel_component_test::SheetRows;

constexpr LONG kRead = 0, kAppend = 1, kReplace = 2, kReplaceOrAppend = 3;
constexpr LONG kCombine = 0x10, kRange = 0x20, kWhere = 0x40;
constexpr LONG Condition(LONG condition) {
    return kWhere | (condition << 16);
}
constexpr LONG kEmpty = 0, kNotEmpty = 1, kEqual = 2, kNotEqual = 3;

class ExcelAccessTest : public ExcelComponentFixture {
protected:
    ComPtr<IKVBProcessor> NewAccess(const std::string& path, LONG flags, const std::string& variables) {
        ComPtr<IKVBProcessor> access = Create<IKVBProcessor>(CLSID_KVBExcelAccess);
        ComPtr<IKVBComponent> descriptor = DescriptorOf(access.Get());
        descriptor->put_ScriptName(Text("ExcelAccess1").Get());
        descriptor->put_String(Text(path).Get());
        descriptor->put_Flags(flags);
        PutCustom(descriptor.Get(), "Variables", TextValue(variables));
        return access;
    }

    // GenerateScript, the variables bound as the rule script binds them, Execute.
    LONG Run(IKVBProcessor* access, const std::vector<std::pair<std::string, IDispatch*>>& variables) {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(access, ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        for (const auto& [name, variable] : variables) {
            LONG kept = 0;
            access->AddVariable(Text(name).Get(), variable, &kept);
        }
        LONG result = -1;
        EXPECT_EQ(access->Execute(&result), S_OK);
        return result;
    }
};

// Orders of a small shop: number, sender, state.
const SheetRows kOrders = {
    {"'A-1'", "'ann@example.org'", "'open'"},
    {"'A-2'", "'bob@example.org'", "None"},
    {"'A-3'", "'cy@example.org'", "'  \\n '"},
    {"'a-4'", "'dee@example.org'", "'done'"},
};

TEST_F(ExcelAccessTest, ActionsOverWorkbooksReadBackWithOpenpyxl) {
    struct Case {
        const char* what;
        SheetRows rows;
        std::string firstCell;
        LONG flags;
        std::string rangeText;
        LONG conditionColumn;
        std::string equal;
        // Values of the variables Number, Sender and State before the run (None: no object bound).
        std::vector<std::string> inputs;
        LONG result;
        // Values of the three variables after the run.
        std::vector<std::string> outputs;
        // The sheet as openpyxl reads it after the run (empty: unchanged).
        std::vector<std::string> sheet;
    };
    const std::string x = "(empty)";
    const std::vector<Case> cases = {
        {"read takes row 1",
         kOrders,
         "A1",
         kRead,
         "",
         0,
         "",
         {"", "", ""},
         1,
         {"A-1", "ann@example.org", "open"},
         {}},
        {"read where column 3 is empty, blanks and line breaks count as empty",
         kOrders,
         "A1",
         kRead | Condition(kEmpty),
         "",
         2,
         "",
         {"", "", ""},
         1,
         {"A-2", "bob@example.org", ""},
         {}},
        {"read where equal ignores letter case",
         kOrders,
         "A1",
         kRead | Condition(kEqual),
         "",
         0,
         "A-4",
         {"", "", ""},
         1,
         {"a-4", "dee@example.org", "done"},
         {}},
        {"read where not equal",
         kOrders,
         "A1",
         kRead | Condition(kNotEqual),
         "",
         0,
         "a-1",
         {"", "", ""},
         1,
         {"A-2", "bob@example.org", ""},
         {}},
        {"read where not empty, no row qualifies",
         {{"'A-1'", "'x'"}},
         "A1",
         kRead | Condition(kNotEmpty),
         "",
         2,
         "",
         {"keep", "keep", "keep"},
         0,
         {"keep", "keep", "keep"},
         {}},
        {"combine joins every qualifying row, an empty cell still adds its line break",
         kOrders,
         "A1",
         kRead | kCombine | Condition(kNotEqual),
         "",
         2,
         "open",
         {"", "", ""},
         1,
         {"A-2\r\nA-3\r\na-4", "bob@example.org\r\ncy@example.org\r\ndee@example.org", "\r\n  \n \r\ndone"},
         {}},
        {"combine without a qualifying row empties every variable and succeeds",
         kOrders,
         "A1",
         kRead | kCombine | Condition(kEqual),
         "",
         0,
         "none",
         {"old", "old", "old"},
         1,
         {"", "", ""},
         {}},
        {"read on an empty first row fails",
         {{"None"}, {"'A-2'"}},
         "A1",
         kRead,
         "",
         0,
         "",
         {"k", "k", "k"},
         0,
         {"k", "k", "k"},
         {}},
        {"the read scan stops at the first empty row",
         {{"'A-1'"}, {"None"}, {"'A-3'"}},
         "A1",
         kRead | Condition(kEqual),
         "",
         0,
         "A-3",
         {"k", "k", "k"},
         0,
         {"k", "k", "k"},
         {}},
        {"read in a range below row 1",
         kOrders,
         "B3",
         kRead | kRange,
         "B4:D9",
         0,
         "",
         {"", "", ""},
         1,
         {"A-2", "bob@example.org", x},
         {}},
        {"append after the last used row",
         kOrders,
         "A1",
         kAppend,
         "",
         0,
         "",
         {"A-5", "eve@example.org", "new"},
         1,
         {"A-5", "eve@example.org", "new"},
         {"['A-1', 'ann@example.org', 'open']", "['A-2', 'bob@example.org']",
          "['A-3', 'cy@example.org', '  \\n ']", "['a-4', 'dee@example.org', 'done']",
          "['A-5', 'eve@example.org', 'new']"}},
        {"append in a range below row 1 writes the sheet row after the last used one",
         {{"'h1'", "'h2'"}, {"'A-1'", "'ann'"}},
         "B3",
         kAppend | kRange,
         "B4:C10",
         0,
         "",
         {"A-2", "bob", "unused"},
         1,
         {"A-2", "bob", "unused"},
         {"[]", "[]", "[None, 'h1', 'h2']", "[None, 'A-1', 'ann']", "[None, 'A-2', 'bob']"}},
        {"append past the range writes nothing and fails",
         {{"'A-1'"}, {"'A-2'"}},
         "A1",
         kAppend | kRange,
         "A1:B2",
         0,
         "",
         {"A-3", "x", "y"},
         0,
         {"A-3", "x", "y"},
         {"['A-1']", "['A-2']"}},
        {"replace the first row whose column 2 matches",
         kOrders,
         "A1",
         kReplace | Condition(kEqual),
         "",
         1,
         "BOB@example.org",
         {"A-2", "bob@example.org", "paid"},
         1,
         {"A-2", "bob@example.org", "paid"},
         {"['A-1', 'ann@example.org', 'open']", "['A-2', 'bob@example.org', 'paid']",
          "['A-3', 'cy@example.org', '  \\n ']", "['a-4', 'dee@example.org', 'done']"}},
        {"replace without a match fails",
         {{"'A-1'", "'x'"}},
         "A1",
         kReplace | Condition(kEqual),
         "",
         0,
         "Z",
         {"Z", "z", "z"},
         0,
         {"Z", "z", "z"},
         {"['A-1', 'x']"}},
        {"replace without where does nothing",
         {{"'A-1'", "'x'"}},
         "A1",
         kReplace,
         "",
         0,
         "",
         {"Z", "z", "z"},
         0,
         {"Z", "z", "z"},
         {"['A-1', 'x']"}},
        {"replace or append replaces a match past an empty row",
         {{"'A-1'"}, {"None"}, {"'A-3'"}},
         "A1",
         kReplaceOrAppend | Condition(kEqual),
         "",
         0,
         "A-3",
         {"A-3", "s", "t"},
         1,
         {"A-3", "s", "t"},
         {"['A-1']", "[]", "['A-3', 's', 't']"}},
        {"replace or append appends without a match",
         {{"'A-1'"}},
         "A1",
         kReplaceOrAppend | Condition(kEqual),
         "",
         0,
         "A-9",
         {"A-9", "s", "t"},
         1,
         {"A-9", "s", "t"},
         {"['A-1']", "['A-9', 's', 't']"}},
        {"replace or append without a match inside a full range writes nothing and fails",
         {{"'A-1'"}, {"'A-2'"}},
         "A1",
         kReplaceOrAppend | kRange | Condition(kEqual),
         "A1:C2",
         0,
         "A-9",
         {"A-9", "s", "t"},
         0,
         {"A-9", "s", "t"},
         {"['A-1']", "['A-2']"}},
        {"replace or append without where does nothing",
         {{"'A-1'"}},
         "A1",
         kReplaceOrAppend,
         "",
         0,
         "",
         {"A-9", "s", "t"},
         0,
         {"A-9", "s", "t"},
         {"['A-1']"}},
        {"two columns in the range: the third variable is neither read nor written",
         kOrders,
         "A1",
         kAppend | kRange,
         "A1:B20",
         0,
         "",
         {"A-5", "eve", "third"},
         1,
         {"A-5", "eve", "third"},
         {"['A-1', 'ann@example.org', 'open']", "['A-2', 'bob@example.org']",
          "['A-3', 'cy@example.org', '  \\n ']", "['a-4', 'dee@example.org', 'done']", "['A-5', 'eve']"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = Book("case" + std::to_string(index++) + ".xlsx");
        WriteBook(path, c.rows, c.firstCell);
        ComPtr<IKVBProcessor> access = NewAccess(path, c.flags, "Number\r\nSender\nState\n");
        ComPtr<IKVBComponent> descriptor = DescriptorOf(access.Get());
        access->put_CustomString(Text(c.rangeText).Get());
        PutCustom(descriptor.Get(), "SheetAction", vlm::Variant(int32_t{c.conditionColumn}));
        PutCustom(descriptor.Get(), "Equal", TextValue(c.equal));
        std::vector<ComPtr<IDispatchEx>> variables;
        for (const std::string& input : c.inputs)
            variables.push_back(Variable(TextValue(input)));
        EXPECT_EQ(Run(access.Get(), {{"Number", variables[0].Get()},
                                     {"Sender", variables[1].Get()},
                                     {"State", variables[2].Get()}}),
                  c.result)
            << c.what;
        std::vector<std::string> outputs;
        for (const auto& variable : variables)
            outputs.push_back(ValueOf(variable.Get()));
        if (c.outputs[2] == x)
            outputs[2] = x; // a column the range does not reach
        EXPECT_EQ(outputs, c.outputs) << c.what;
        if (!c.sheet.empty()) {
            EXPECT_EQ(ReadBook(path), c.sheet) << c.what;
        }
    }
}

TEST_F(ExcelAccessTest, PlaceholdersOfThePathAndTheEqualTextTakeTheVariablesValues) {
    const std::string path = Book("orders.xlsx");
    WriteBook(path, kOrders);
    ComPtr<IKVBProcessor> access =
        NewAccess(home.Path() + "/<%Name%>.xlsx", kRead | Condition(kEqual), "Number\nSender");
    PutCustom(DescriptorOf(access.Get()).Get(), "SheetAction", vlm::Variant(int32_t{1}));
    PutCustom(DescriptorOf(access.Get()).Get(), "Equal", TextValue("<%Sender%>"));
    ComPtr<IDispatchEx> name = Variable(TextValue("orders")), number = Variable(),
                        sender = Variable(TextValue("cy@example.org"));
    EXPECT_EQ(Run(access.Get(), {{"Name", name.Get()}, {"Number", number.Get()}, {"Sender", sender.Get()}}),
              1);
    EXPECT_EQ(ValueOf(number.Get()), "A-3");
}

// Message values steer no append into another workbook: only a value at the path's start is a path.
TEST_F(ExcelAccessTest, AppendsGoWhereTheFilledPathLetsThem) {
    WriteFilledPathBooks();
    // Each case appends its own row; in the end every book holds the rows of the cases that reach it.
    std::map<std::string, std::vector<std::string>> expected;
    for (const std::string& book : excel_component_test::kFilledPathBooks)
        expected[book] = {"['" + book + "']"};
    int index = 0;
    for (const auto& c : excel_component_test::kFilledPathCases) {
        const std::string row = "row " + std::to_string(++index);
        ComPtr<IKVBProcessor> access = NewAccess(AtHome(c.setting), kAppend, "Number");
        ComPtr<IDispatchEx> folder = Variable(TextValue(AtHome(c.folder))),
                            name = Variable(TextValue(c.name)), number = Variable(TextValue(row));
        EXPECT_EQ(
            Run(access.Get(), {{"Folder", folder.Get()}, {"Name", name.Get()}, {"Number", number.Get()}}), 1)
            << c.setting << " " << c.name;
        expected[c.book].push_back("['" + row + "']");
    }
    for (const auto& [book, rows] : expected)
        EXPECT_EQ(ReadBook(Book(book)), rows) << book;

    // A path past the longest one opens nothing and says why.
    ComPtr<IKVBProcessor> access = NewAccess("<%Folder%>/x.xlsx", kAppend, "Number");
    ComPtr<IKVBDebugSupport> support;
    ASSERT_EQ(QueryInterfaceTo(access.Get(), support), S_OK);
    support->put_Debugger(debugger.Get());
    ComPtr<IDispatchEx> folder = Variable(TextValue(home.Path() + std::string(kKVBExcelMaxPath, '/'))),
                        number = Variable(TextValue("too long"));
    EXPECT_EQ(Run(access.Get(), {{"Folder", folder.Get()}, {"Number", number.Get()}}), 0);
    ASSERT_GE(debugger->lines.size(), 2u);
    EXPECT_NE(debugger->lines[debugger->lines.size() - 2].find("longer than 4096 bytes"), std::string::npos)
        << debugger->lines[debugger->lines.size() - 2];
    EXPECT_EQ(ReadBook(Book("x.xlsx")), expected["x.xlsx"]);
}

TEST_F(ExcelAccessTest, RowsBeyondTheTwoByteRangeAreAddressed) {
    const std::string path = Book("long.xlsx");
    WriteBook(path, {{"'first'"}});
    Python(R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
wb.worksheets[0].cell(row=40000, column=1, value="far")
wb.save(sys.argv[1])
)PY",
           {path});
    ComPtr<IKVBProcessor> access = NewAccess(path, kAppend, "Number");
    ComPtr<IDispatchEx> number = Variable(TextValue("next"));
    EXPECT_EQ(Run(access.Get(), {{"Number", number.Get()}}), 1);
    const std::vector<std::string> rows = ReadBook(path);
    ASSERT_EQ(rows.size(), 40001u);
    EXPECT_EQ(rows[39999], "['far']");
    EXPECT_EQ(rows[40000], "['next']");
    EXPECT_EQ(rows[0], "['first']");
}

TEST_F(ExcelAccessTest, FailuresEndTheRunWithTheirDebugLines) {
    const std::string path = Book("errors.xlsx");
    WriteBook(path, {{"'A-1'", "'x'"}});
    Python(R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
wb.worksheets[0]["B1"].value = "#N/A"
wb.worksheets[0]["B1"].data_type = "e"
wb.save(sys.argv[1])
)PY",
           {path});
    struct Case {
        const char* what;
        std::string path;
        LONG sheet;
        LONG flags;
        std::string rangeText;
        std::string failure; // the start of the line, or empty
    };
    const std::vector<Case> cases = {
        {"no such workbook", Book("missing.xlsx"), 0, kRead, "", ""},
        {"a sheet past the last one", path, 5, kRead, "", ""},
        {"an error value in the condition cell", path, 0, kRead | Condition(kEqual), "",
         "ExcelAccess::Execute CO"},
        {"a range text that names no cells", path, 0, kRead | kRange, "nonsense", "ExcelAccess::Execute CO"},
    };
    for (const Case& c : cases) {
        ComPtr<IKVBProcessor> access = NewAccess(c.path, c.flags, "Number\nState");
        PutCustom(DescriptorOf(access.Get()).Get(), "Sheet", vlm::Variant(int32_t{c.sheet}));
        PutCustom(DescriptorOf(access.Get()).Get(), "SheetAction", vlm::Variant(int32_t{1}));
        access->put_CustomString(Text(c.rangeText).Get());
        ComPtr<IKVBDebugSupport> support;
        ASSERT_EQ(QueryInterfaceTo(access.Get(), support), S_OK);
        support->put_Debugger(debugger.Get());
        debugger->lines.clear();
        ComPtr<IDispatchEx> number = Variable(TextValue("keep")), state = Variable(TextValue("keep"));
        EXPECT_EQ(Run(access.Get(), {{"Number", number.Get()}, {"State", state.Get()}}), 0) << c.what;
        EXPECT_EQ(ValueOf(number.Get()), "keep") << c.what;
        ASSERT_FALSE(debugger->lines.empty());
        EXPECT_EQ(debugger->lines.back(), "Status: Failed") << c.what;
        if (!c.failure.empty()) {
            EXPECT_EQ(debugger->lines[debugger->lines.size() - 2].rfind(c.failure, 0), 0u)
                << c.what << ": " << debugger->lines[debugger->lines.size() - 2];
        }
    }

    // An error value read into a variable is skipped; the rest of the row is read.
    ComPtr<IKVBProcessor> access = NewAccess(path, kRead, "Number\nState");
    ComPtr<IDispatchEx> number = Variable(), state = Variable(TextValue("keep"));
    EXPECT_EQ(Run(access.Get(), {{"Number", number.Get()}, {"State", state.Get()}}), 1);
    EXPECT_EQ(ValueOf(number.Get()), "A-1");
    EXPECT_EQ(ValueOf(state.Get()), "keep");
}

TEST_F(ExcelAccessTest, TraceFragmentAndVariableGroups) {
    const std::string path = Book("trace.xlsx");
    WriteBook(path, {{"'A-1'", "'ann'"}});
    ComPtr<IKVBProcessor> access = NewAccess(path, kRead, "Number\nSender");
    ComPtr<IKVBDebugSupport> support;
    ASSERT_EQ(QueryInterfaceTo(access.Get(), support), S_OK);
    support->put_Debugger(debugger.Get());
    ComPtr<IDispatchEx> number = Variable(), sender = Variable();
    EXPECT_EQ(Run(access.Get(), {{"Number", number.Get()}, {"Sender", sender.Get()}}), 1);
    EXPECT_EQ(debugger->lines, (std::vector<std::string>{
                                   "RenderTitle: Excel Access", "ScriptName: ExcelAccess1",
                                   "Excel File: " + path, "Setup variable: Number", "Variable data: A-1\n",
                                   "Setup variable: Sender", "Variable data: ann\n", "Status: Succeeded"}));

    ComPtr<IKVBComponent> descriptor = DescriptorOf(access.Get());
    PutCustom(descriptor.Get(), "CacheEnable", vlm::Variant(int32_t{1}));
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(access.Get(), ui), S_OK);
    EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
    ASSERT_GE(engine->calls.size(), 2u);
    EXPECT_EQ(engine->calls[engine->calls.size() - 2],
              "Code|ExcelAccess1.Message = message;\r\nExcelAccess1.Execute();");

    ComPtr<IKVBVariableSupport> variables;
    ASSERT_EQ(QueryInterfaceTo(access.Get(), variables), S_OK);
    variables->SetVariableGroup(Text("Number").Get(), Text("Orders").Get());
    variables->SetVariableGroup(Text("Sender").Get(), Text("People").Get());
    KVBSyncVariableGroups(descriptor.Get(), "Number\nSender", "Number\nMail\n\n", {{"Mail", "People"}});
    PutCustom(descriptor.Get(), "Variables", TextValue("Number\nMail\n\n"));
    LONG count = 0;
    variables->GetVariableCount(&count);
    EXPECT_EQ(count, 3);
    std::vector<std::string> groups;
    for (LONG i = 0; i < count; ++i) {
        vlm::Bstr group;
        variables->GetVariableGroup(i, group.ReleaseAndGetAddressOf());
        groups.push_back(vlm::WideToAnsi(std::u16string_view(group.Get() ? group.Get() : u"")));
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"Orders", "People", ""}));
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    vlm::Variant gone;
    properties->get_ItemByName(Text("KVBSenderGroup").Get(), gone.Get());
    EXPECT_EQ(gone.Type(), VT_EMPTY);
}

} // namespace excel_access_test

namespace excel_access_test {

// The store keeps the item: a later run takes the same open workbook, and what it writes is saved when
// the store lets the item go.
TEST_F(ExcelAccessTest, ACachedItemIsSharedByLaterRunsAndSavedWhenTheStoreLetsItGo) {
    const std::string path = Book("cached.xlsx");
    WriteBook(path, {{"'A-1'"}});
    ComPtr<CKVBCacheSupport> store;
    ASSERT_EQ(vlm::CreateObject(store), S_OK);
    ComPtr<IKVBExcelCacheItem> first = KVBExcelOpenItem(store.Get(), path, 0);
    ASSERT_TRUE(first);
    for (int run = 0; run < 3; ++run) {
        ComPtr<IKVBExcelCacheItem> again = KVBExcelOpenItem(store.Get(), path, 0);
        EXPECT_EQ(again.Get(), first.Get());
    }
    EXPECT_NE(KVBExcelOpenItem(store.Get(), path, 1).Get(), first.Get());
    CKVBExcelDriver sheet = KVBExcelSheetOf(first.Get());
    ASSERT_FALSE(sheet.Empty());
    KVBExcelPutValue2(KVBExcelCellAt(KVBExcelCells(sheet), 2, 1), TextValue("A-2"));
    sheet.Release();
    first = nullptr;
    EXPECT_EQ(ReadBook(path), (std::vector<std::string>{"['A-1']"}));
    store->RemoveAll();
    EXPECT_EQ(ReadBook(path), (std::vector<std::string>{"['A-1']", "['A-2']"}));
}

// The time the cached-save test's component reads.
std::chrono::steady_clock::time_point testNow;

// A cached workbook is saved by the run that first writes to it, then by the first write once the interval
// since the last save is over; what the store holds in between is saved when it lets the item go.
TEST_F(ExcelAccessTest, ACachedWorkbookIsSavedByItsFirstWriteAndThenOncePerInterval) {
    ScopedClass messageClass = ScopedClass::Of<CKVBMessage>(CLSID_KVBMessage);
    ScopedClass cacheClass = ScopedClass::Of<CKVBCacheSupport>(CLSID_KVBCacheSupport);
    const std::string path = Book("saved.xlsx");
    WriteBook(path, {{"'A-1'"}});
    ComPtr<IKVBMessage> message = Create<IKVBMessage>(CLSID_KVBMessage);
    ComPtr<IKVBProcessor> access = NewAccess(path, kAppend, "Number");
    PutCustom(DescriptorOf(access.Get()).Get(), "CacheEnable", vlm::Variant(int32_t{1}));
    static_cast<CKVBExcelAccess*>(access.Get())->SetClock([] { return testNow; });
    using std::chrono::milliseconds;
    const struct {
        milliseconds at; // since the first write
        const char* number;
        std::vector<std::string> saved;
    } writes[] = {
        {milliseconds(0), "A-2", {"['A-1']", "['A-2']"}},
        {milliseconds(4999), "A-3", {"['A-1']", "['A-2']"}},
        {milliseconds(5000), "A-4", {"['A-1']", "['A-2']", "['A-3']", "['A-4']"}},
        {milliseconds(9999), "A-5", {"['A-1']", "['A-2']", "['A-3']", "['A-4']"}},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.number);
        testNow = std::chrono::steady_clock::time_point() + write.at;
        ComPtr<IDispatchEx> number = Variable(TextValue(write.number));
        access->put_Message(message.Get());
        EXPECT_EQ(Run(access.Get(), {{"Number", number.Get()}}), 1);
        EXPECT_EQ(ReadBook(path), write.saved);
    }
    access = nullptr;
    message = nullptr;
    EXPECT_EQ(ReadBook(path),
              (std::vector<std::string>{"['A-1']", "['A-2']", "['A-3']", "['A-4']", "['A-5']"}));
}

} // namespace excel_access_test

namespace excel_access_test {

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every failure says why in an error line, counts as a failed component and leaves the file as it was.
TEST_F(ExcelAccessTest, FailuresAreLoggedWithTheirReasonAndLeaveTheFileAsItWas) {
    const std::string full = Book("full.xlsx");
    WriteBook(full, {{"'A-1'"}});
    const std::string damaged = Book("damaged.xlsx");
    std::ofstream(damaged) << "no zip at all";
    const std::string pipe = Book("pipe.xlsx");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
        std::string rangeText;
        std::string lineHas;
    };
    const std::vector<Case> cases = {
        {"missing", Book("missing.xlsx"), "", "No such file or directory"},
        {"damaged", damaged, "", "The file is not a workbook"},
        {"named pipe", pipe, "", "not a file"},
        {"a range with no room left", full, "A1:A1", "Row 2 lies outside the range of 1 rows"},
    };
    for (const Case& c : cases) {
        const std::string before = FileBytes(c.path == pipe ? damaged : c.path);
        ComPtr<IKVBProcessor> access =
            NewAccess(c.path, kAppend | (c.rangeText.empty() ? 0 : kRange), "Number");
        access->put_CustomString(Text(c.rangeText).Get());
        ComPtr<IKVBDebugSupport> support;
        ASSERT_EQ(QueryInterfaceTo(access.Get(), support), S_OK);
        support->put_Debugger(debugger.Get());
        debugger->lines.clear();
        const uint64_t failuresBefore = vlm::ComponentFailureCount();
        ComPtr<IDispatchEx> number = Variable(TextValue("A-9"));
        EXPECT_EQ(Run(access.Get(), {{"Number", number.Get()}}), 0) << c.what;
        EXPECT_EQ(vlm::ComponentFailureCount(), failuresBefore + 1) << c.what;
        bool logged = false;
        for (const std::string& line : debugger->lines)
            logged = logged || line.find(c.lineHas) != std::string::npos;
        EXPECT_TRUE(logged) << c.what << ": " << ::testing::PrintToString(debugger->lines);
        EXPECT_EQ(FileBytes(c.path == pipe ? damaged : c.path), before) << c.what;
    }
}

// A run that finds no row to read or replace, or a replace without its condition, counts as failed and
// logs why, just before its status.
TEST_F(ExcelAccessTest, NoRowAndNoConditionAreLoggedFailures) {
    const std::string oneRow = Book("one-row.xlsx");
    WriteBook(oneRow, {{"'A-1'", "'x'"}});
    const std::string emptyFirst = Book("empty-first.xlsx");
    WriteBook(emptyFirst, {{"None"}, {"'A-2'"}});
    const struct {
        const char* what;
        const std::string& path;
        LONG flags;
        std::string equal;
        std::string logged;
    } cases[] = {
        {"read where nothing matches", oneRow, kRead | Condition(kEqual), "Z",
         "No row matches the condition: nothing was read."},
        {"read on an empty first row", emptyFirst, kRead, "", "The first row is empty: nothing was read."},
        {"replace where nothing matches", oneRow, kReplace | Condition(kEqual), "Z",
         "No row matches the condition: nothing was written."},
        {"replace without where", oneRow, kReplace, "",
         "A replace needs its condition (Where): nothing was written."},
        {"replace or append without where", oneRow, kReplaceOrAppend, "",
         "A replace needs its condition (Where): nothing was written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IKVBProcessor> access = NewAccess(c.path, c.flags, "Number");
        PutCustom(DescriptorOf(access.Get()).Get(), "Equal", TextValue(c.equal));
        ComPtr<IKVBDebugSupport> support;
        ASSERT_EQ(QueryInterfaceTo(access.Get(), support), S_OK);
        support->put_Debugger(debugger.Get());
        debugger->lines.clear();
        const uint64_t failuresBefore = vlm::ComponentFailureCount();
        ComPtr<IDispatchEx> number = Variable(TextValue("keep"));
        EXPECT_EQ(Run(access.Get(), {{"Number", number.Get()}}), 0);
        EXPECT_EQ(vlm::ComponentFailureCount(), failuresBefore + 1);
        EXPECT_EQ(ValueOf(number.Get()), "keep");
        ASSERT_GE(debugger->lines.size(), 2u);
        EXPECT_EQ(debugger->lines[debugger->lines.size() - 2], c.logged);
        EXPECT_EQ(ReadBook(oneRow), std::vector<std::string>{"['A-1', 'x']"});
    }
}

// Workbooks.Open hands both holders one workbook: the first one's close saves it and leaves it open
// for the second, whose close saves its row too.
TEST_F(ExcelAccessTest, TwoHoldersOfOneWorkbookKeepItOpenUntilTheLastLetsGo) {
    const std::string path = Book("shared.xlsx");
    WriteBook(path, {{"'A-1'"}});
    ComPtr<IKVBExcelCacheItem> first = KVBExcelOpenItem(nullptr, path, 0);
    ComPtr<IKVBExcelCacheItem> second = KVBExcelOpenItem(nullptr, path, 0);
    KVBExcelPutValue2(KVBExcelCellAt(KVBExcelCells(KVBExcelSheetOf(first.Get())), 2, 1), TextValue("A-2"));
    EXPECT_EQ(KVBExcelCloseItem(first.Get()), "");
    EXPECT_EQ(ReadBook(path), (std::vector<std::string>{"['A-1']", "['A-2']"}));
    KVBExcelPutValue2(KVBExcelCellAt(KVBExcelCells(KVBExcelSheetOf(second.Get())), 3, 1), TextValue("A-3"));
    EXPECT_EQ(KVBExcelCloseItem(second.Get()), "");
    EXPECT_EQ(ReadBook(path), (std::vector<std::string>{"['A-1']", "['A-2']", "['A-3']"}));
}

// A workbook missing at the first message is not kept: the next message opens it afresh.
TEST_F(ExcelAccessTest, AnItemWithoutItsSheetIsNotCached) {
    const std::string path = Book("later.xlsx");
    ComPtr<CKVBCacheSupport> store;
    ASSERT_EQ(vlm::CreateObject(store), S_OK);
    std::string failure;
    ComPtr<IKVBExcelCacheItem> missing = KVBExcelOpenItem(store.Get(), path, 0, &failure);
    EXPECT_TRUE(KVBExcelSheetOf(missing.Get()).Empty());
    EXPECT_NE(failure.find("No such file or directory"), std::string::npos) << failure;
    WriteBook(path, {{"'A-1'"}});
    ComPtr<IKVBExcelCacheItem> opened = KVBExcelOpenItem(store.Get(), path, 0);
    EXPECT_NE(opened.Get(), missing.Get());
    EXPECT_FALSE(KVBExcelSheetOf(opened.Get()).Empty());
    EXPECT_EQ(KVBExcelOpenItem(store.Get(), path, 0).Get(), opened.Get());
}

TEST_F(ExcelAccessTest, AnEmptySheetIsAppendedToFromRowOne) {
    const std::string path = Book("empty.xlsx");
    WriteBook(path, {});
    ComPtr<IKVBProcessor> access = NewAccess(path, kAppend, "Number");
    ComPtr<IDispatchEx> number = Variable(TextValue("A-1"));
    EXPECT_EQ(Run(access.Get(), {{"Number", number.Get()}}), 1);
    EXPECT_EQ(ReadBook(path), (std::vector<std::string>{"['A-1']"}));
}

TEST_F(ExcelAccessTest, ItsCommandIdAndClose) {
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(NewAccess(Book("any.xlsx"), kRead, "").Get(), ui), S_OK);
    LONG id = 0;
    EXPECT_EQ(ui->GetCommandId(&id), S_OK);
    EXPECT_EQ(id, 0x2216);
    EXPECT_EQ(ui->Close(), S_OK);
}

} // namespace excel_access_test

namespace excel_access_test {

// Excel Access appending Subject to a workbook cached for the message, each run at its own time of the
// test's clock.
class CachedAppendTest : public ExcelAccessTest {
protected:
    void StartAppends(const std::string& book) {
        message_ = Create<IKVBMessage>(CLSID_KVBMessage);
        access_ = NewAccess(book, kAppend, "Subject");
        PutCustom(DescriptorOf(access_.Get()).Get(), "CacheEnable", vlm::Variant(int32_t{1}));
        static_cast<CKVBExcelAccess*>(access_.Get())->SetClock([] { return now; });
    }
    LONG Append(const std::string& subject, std::chrono::milliseconds at) {
        now = std::chrono::steady_clock::time_point() + at;
        ComPtr<IDispatchEx> variable = Variable(TextValue(subject));
        access_->put_Message(message_.Get());
        return Run(access_.Get(), {{"Subject", variable.Get()}});
    }
    // The message's cache lets the workbook go.
    void EndAppends() {
        access_ = nullptr;
        message_ = nullptr;
    }

    ScopedClass messageClass = ScopedClass::Of<CKVBMessage>(CLSID_KVBMessage);
    ScopedClass cacheClass = ScopedClass::Of<CKVBCacheSupport>(CLSID_KVBCacheSupport);
    static inline std::chrono::steady_clock::time_point now;
    ComPtr<IKVBMessage> message_;
    ComPtr<IKVBProcessor> access_;
};

constexpr const char* kAppendExternal = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
wb["Data"].append(["EXTERNAL"])
wb.save(sys.argv[1])
)PY";

constexpr const char* kRenameSheet = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
wb["Data"].title = "Renamed"
wb.save(sys.argv[1])
)PY";

// Another program appends a row while the cached workbook holds rows of its own, unsaved: whether they
// are saved at the next interval or when the cache lets the workbook go, they follow its row and no
// message fails.
TEST_F(CachedAppendTest, RowsFollowARowAnotherProgramSavedMeanwhile) {
    using std::chrono::milliseconds;
    const struct {
        const char* what;
        milliseconds fourAt;
    } cases[] = {{"saved at the end", milliseconds(3)}, {"saved at the interval", milliseconds(6000)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Book("shared.xlsx");
        WriteBook(path, {});
        const uint64_t failuresBefore = vlm::ComponentFailureCount();
        StartAppends(path);
        EXPECT_EQ(Append("one", milliseconds(0)), 1);
        EXPECT_EQ(Append("two", milliseconds(1)), 1);
        Python(kAppendExternal, {path});
        EXPECT_EQ(Append("three", milliseconds(2)), 1);
        EXPECT_EQ(Append("four", c.fourAt), 1);
        EXPECT_EQ(Append("five", c.fourAt + milliseconds(1)), 1);
        EndAppends();
        EXPECT_EQ(ReadBook(path), (std::vector<std::string>{"['one']", "['EXTERNAL']", "['two']", "['three']",
                                                            "['four']", "['five']"}));
        EXPECT_EQ(vlm::ComponentFailureCount(), failuresBefore);
    }
}

// When the rows cannot follow (the other program renamed the sheet), the workbook is left as that program
// saved it, the rows not saved (not the one saved before) go to a file beside it, and every message whose
// row was not saved counts as failed: found out at the end, all of them; at the interval's save, that
// message fails itself and the next one appends to the file as the other program left it.
TEST_F(CachedAppendTest, RowsThatCannotFollowAreKeptBesideAndEachOfTheirMessagesFails) {
    using std::chrono::milliseconds;
    const struct {
        const char* what;
        milliseconds fourAt;
        LONG fourResult;
        std::vector<std::string> book;
        std::vector<std::string> kept;
    } cases[] = {
        {"at the end", milliseconds(2), 1, {"['one']"}, {"['two']", "['three']", "['four']", "['five']"}},
        {"at the interval",
         milliseconds(6000),
         0,
         {"['one']", "['five']"},
         {"['two']", "['three']", "['four']"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Book("renamed.xlsx");
        WriteBook(path, {});
        std::ofstream(Book("renamed.unsaved-1.xlsx")) << "a file kept before";
        std::filesystem::remove(Book("renamed.unsaved-2.xlsx"));
        const uint64_t failuresBefore = vlm::ComponentFailureCount();
        StartAppends(path);
        EXPECT_EQ(Append("one", milliseconds(0)), 1);
        Python(kRenameSheet, {path});
        EXPECT_EQ(Append("two", milliseconds(1)), 1);
        EXPECT_EQ(Append("three", milliseconds(1)), 1);
        EXPECT_EQ(Append("four", c.fourAt), c.fourResult);
        EXPECT_EQ(Append("five", c.fourAt + milliseconds(1)), 1);
        EndAppends();
        EXPECT_EQ(vlm::ComponentFailureCount(), failuresBefore + 3 + c.fourResult);
        EXPECT_EQ(ReadBook(path), c.book);
        EXPECT_EQ(ReadBook(Book("renamed.unsaved-2.xlsx")), c.kept);
        EXPECT_EQ(FileBytes(Book("renamed.unsaved-1.xlsx")), "a file kept before");
    }
}

// The file beside holds the rows not saved and nothing else: every used column of the sheet, numbers as
// numbers, in the sheet's order with a replaced row among them; not the heading, not the row saved before.
TEST_F(CachedAppendTest, TheKeptFileHoldsTheRowsNotSavedAndNothingElse) {
    const std::string path = Book("kept.xlsx");
    WriteBook(path, {{"'Subject'", "'Size'", "'Note'"}, {"'old'", "1", "'x'"}});
    message_ = Create<IKVBMessage>(CLSID_KVBMessage);
    access_ = NewAccess(path, kReplaceOrAppend | Condition(kEqual), "Subject\nSize");
    const ComPtr<IKVBComponent> descriptor = DescriptorOf(access_.Get());
    PutCustom(descriptor.Get(), "CacheEnable", vlm::Variant(int32_t{1}));
    PutCustom(descriptor.Get(), "Equal", TextValue("<%Subject%>"));
    static_cast<CKVBExcelAccess*>(access_.Get())->SetClock([] { return now; });
    const uint64_t failuresBefore = vlm::ComponentFailureCount();
    const struct {
        const char* subject;
        int32_t size;
    } runs[] = {{"a", 1}, {"b", 2}, {"c", 3}, {"old", 9}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.subject);
        now += std::chrono::milliseconds(1);
        ComPtr<IDispatchEx> subject = Variable(TextValue(run.subject));
        ComPtr<IDispatchEx> size = Variable(vlm::Variant(run.size));
        access_->put_Message(message_.Get());
        EXPECT_EQ(Run(access_.Get(), {{"Subject", subject.Get()}, {"Size", size.Get()}}), 1);
        if (run.size == 1)
            Python(kRenameSheet, {path});
    }
    EndAppends();
    EXPECT_EQ(vlm::ComponentFailureCount(), failuresBefore + 3);
    EXPECT_EQ(ReadBook(path),
              (std::vector<std::string>{"['Subject', 'Size', 'Note']", "['old', 1, 'x']", "['a', 1]"}));
    EXPECT_EQ(ReadBook(Book("kept.unsaved-1.xlsx")),
              (std::vector<std::string>{"['old', 9, 'x']", "['b', 2]", "['c', 3]"}));
}

// A save refused without a cache fails its own message only: the workbook is let go, and the next message
// appends to the file as it is, not to the copy that held the refused row.
TEST_F(ExcelAccessTest, AnUncachedRefusedSaveFailsOnlyItsMessage) {
    const std::string path = Book("locked.xlsx");
    WriteBook(path, {{"'Subject'"}});
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ComPtr<IKVBProcessor> access = NewAccess(path, kAppend, "Subject");
    const struct {
        const char* subject;
        mode_t mode;
        LONG result;
    } runs[] = {{"refused", 0444, 0}, {"saved", 0644, 1}, {"also saved", 0644, 1}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.subject);
        ASSERT_EQ(chmod(path.c_str(), run.mode), 0);
        const uint64_t failuresBefore = vlm::ComponentFailureCount();
        ComPtr<IDispatchEx> subject = Variable(TextValue(run.subject));
        EXPECT_EQ(Run(access.Get(), {{"Subject", subject.Get()}}), run.result);
        EXPECT_EQ(vlm::ComponentFailureCount(), failuresBefore + (run.result ? 0 : 1));
    }
    EXPECT_EQ(ReadBook(path), (std::vector<std::string>{"['Subject']", "['saved']", "['also saved']"}));
}

// The other program: argv[2] "snapshot" copies the workbook argv[1] aside, as a program reads it; "stale"
// saves that copy over it with a row of its own appended; "append", "insert" and "delete" change the
// workbook as it is (a row appended, one inserted above the data, the third row deleted), "front" adds a
// sheet in front of the data's and "move" moves the data's sheet behind the next one, and save it.
constexpr const char* kOtherEdit = R"PY(
import shutil, sys, openpyxl
path, action = sys.argv[1], sys.argv[2]
if action == "snapshot":
    shutil.copy(path, path + ".copy.xlsx")
    sys.exit(0)
wb = openpyxl.load_workbook(path + ".copy.xlsx" if action == "stale" else path)
ws = wb.worksheets[0]
if action in ("stale", "append"):
    ws.append(["EXTERNAL"])
elif action == "insert":
    ws.insert_rows(2)
    ws["A2"] = "INSERTED"
elif action == "front":
    wb.create_sheet("Front", 0)
elif action == "move":
    wb.move_sheet("Data", offset=1)
else:
    ws.delete_rows(3)
wb.save(path)
)PY";

// Without a cache every message reads the workbook anew. Rows velmora saved that another program's save
// left out (of a copy it read before they were saved) are one logged line and a failed component on the
// next message, which goes on; another program's edits that keep them are not, wherever they move: in
// another sheet, after a sheet was added in front or moved, they are a warning that names where they
// stand and the sheet the message's row goes to, by the index the setting names.
TEST_F(ExcelAccessTest, RowsAnotherProgramsSaveLeftOutAreToldOnTheNextRead) {
    const struct {
        const char* action;
        const char* line;              // the failure line; null: none
        const char* warning;           // null: none
        std::vector<std::string> book; // the sheet at index 0
    } cases[] = {
        {"stale",
         "2 rows velmora saved to the workbook",
         nullptr,
         {"['Subject']", "['one']", "['EXTERNAL']", "['four']"}},
        {"append",
         nullptr,
         nullptr,
         {"['Subject']", "['one']", "['two']", "['three']", "['EXTERNAL']", "['four']"}},
        {"insert",
         nullptr,
         nullptr,
         {"['Subject']", "['INSERTED']", "['one']", "['two']", "['three']", "['four']"}},
        {"delete",
         "1 row velmora saved to the workbook",
         nullptr,
         {"['Subject']", "['one']", "['three']", "['four']"}},
        {"front",
         nullptr,
         "3 rows velmora saved to the workbook ~ stand in its sheet \"Data\" now: another program added or "
         "moved a sheet, and this message's row goes to the sheet at index 0 (\"Front\")",
         {"['four']"}},
        {"move",
         nullptr,
         "3 rows velmora saved to the workbook ~ stand in its sheet \"Data\" now: another program added or "
         "moved a sheet, and this message's row goes to the sheet at index 0 (\"Other\")",
         {"['other']", "['four']"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string path = Book(std::string(c.action) + ".xlsx");
        WriteBook(path, {{"'Subject'"}});
        ComPtr<IKVBProcessor> access = NewAccess(path, kAppend, "Subject");
        ComPtr<IKVBDebugSupport> support;
        ASSERT_EQ(QueryInterfaceTo(access.Get(), support), S_OK);
        support->put_Debugger(debugger.Get());
        auto append = [&](const char* name) {
            ComPtr<IDispatchEx> subject = Variable(TextValue(name));
            return Run(access.Get(), {{"Subject", subject.Get()}});
        };
        EXPECT_EQ(append("one"), 1);
        Python(kOtherEdit, {path, "snapshot"});
        EXPECT_EQ(append("two"), 1);
        EXPECT_EQ(append("three"), 1);
        Python(kOtherEdit, {path, c.action});
        debugger->lines.clear();
        const uint64_t failuresBefore = vlm::ComponentFailureCount();
        EXPECT_EQ(append("four"), 1);
        EXPECT_EQ(vlm::ComponentFailureCount(), failuresBefore + (c.line ? 1 : 0));
        std::size_t told = 0, warned = 0;
        for (const std::string& line : debugger->lines) {
            if (line.find(" gone: ") != std::string::npos) {
                ++told;
                EXPECT_NE(line.find(c.line ? c.line : "(no line)"), std::string::npos) << line;
                EXPECT_NE(line.find(path), std::string::npos) << line;
            }
            if (line.find(" stand in its sheet") != std::string::npos) {
                ++warned;
                std::string expected = c.warning ? c.warning : "(no warning)";
                expected.replace(expected.find('~'), 1, path);
                EXPECT_NE(line.find(expected), std::string::npos) << line;
            }
        }
        EXPECT_EQ(told, c.line ? 1u : 0u) << ::testing::PrintToString(debugger->lines);
        EXPECT_EQ(warned, c.warning ? 1u : 0u) << ::testing::PrintToString(debugger->lines);
        EXPECT_EQ(ReadBook(path), c.book);
        if (c.warning) {
            EXPECT_EQ(ReadBook(path, 1),
                      (std::vector<std::string>{"['Subject']", "['one']", "['two']", "['three']"}));
        }
    }
}

// A row velmora wrote over is not one of its rows gone, whichever of its components wrote over it: when
// another program's insert then moves the rows, the next read tells nothing.
TEST_F(ExcelAccessTest, ARowWrittenOverIsNotToldGoneWhenTheRowsMove) {
    const struct {
        const char* what;
        const char* over;    // the variables of the component that writes over the row
        const char* subject; // the one it writes, matching "a" as letter case is ignored
        std::string row;     // the row as written over
    } cases[] = {
        {"by the same component", "Subject\nState", "a", "['a', 'done']"},
        {"by one writing fewer columns", "Subject", "A", "['A', 'new']"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Book(std::string("over-") + c.subject + ".xlsx");
        WriteBook(path, {{"'Subject'", "'State'"}});
        auto access = [&](const char* variables) {
            ComPtr<IKVBProcessor> made = NewAccess(path, kReplaceOrAppend | Condition(kEqual), variables);
            PutCustom(DescriptorOf(made.Get()).Get(), "Equal", TextValue("<%Subject%>"));
            return made;
        };
        const ComPtr<IKVBProcessor> appender = access("Subject\nState");
        const ComPtr<IKVBProcessor> over = access(c.over);
        auto run = [&](IKVBProcessor* component, const char* subject, const char* state) {
            ComPtr<IDispatchEx> s = Variable(TextValue(subject));
            ComPtr<IDispatchEx> t = Variable(TextValue(state));
            return Run(component, {{"Subject", s.Get()}, {"State", t.Get()}});
        };
        const uint64_t failuresBefore = vlm::ComponentFailureCount();
        EXPECT_EQ(run(appender.Get(), "a", "new"), 1);
        EXPECT_EQ(run(over.Get(), c.subject, "done"), 1);
        Python(kOtherEdit, {path, "insert"});
        EXPECT_EQ(run(appender.Get(), "b", "new"), 1);
        EXPECT_EQ(vlm::ComponentFailureCount(), failuresBefore);
        EXPECT_EQ(ReadBook(path),
                  (std::vector<std::string>{"['Subject', 'State']", "['INSERTED']", c.row, "['b', 'new']"}));
    }
}

// A row appended with every value empty leaves nothing in the file: another program's row saved where it
// stood is none of velmora's rows gone.
TEST_F(ExcelAccessTest, AnEmptyRowSavedIsNoRowToFind) {
    const std::string path = Book("empty-row.xlsx");
    WriteBook(path, {{"'Subject'"}});
    const ComPtr<IKVBProcessor> access = NewAccess(path, kAppend, "Subject");
    auto append = [&](const char* name) {
        ComPtr<IDispatchEx> subject = Variable(TextValue(name));
        return Run(access.Get(), {{"Subject", subject.Get()}});
    };
    const uint64_t failuresBefore = vlm::ComponentFailureCount();
    EXPECT_EQ(append(""), 1);
    Python(kOtherEdit, {path, "append"});
    EXPECT_EQ(append("next"), 1);
    EXPECT_EQ(vlm::ComponentFailureCount(), failuresBefore);
    EXPECT_EQ(ReadBook(path), (std::vector<std::string>{"['Subject']", "['EXTERNAL']", "['next']"}));
}

// Text with a surrogate that lost its partner, as a script can make it, is stored with U+FFFD in its place.
TEST_F(ExcelAccessTest, ALoneSurrogateIsStoredAsTheReplacementCharacter) {
    const std::string path = Book("text.xlsx");
    WriteBook(path, {});
    ComPtr<IKVBProcessor> access = NewAccess(path, kAppend, "Subject");
    ComPtr<IDispatchEx> subject = Variable(vlm::Variant(std::u16string_view(u"a\xD800"
                                                                            u"b\U0001F600")));
    EXPECT_EQ(Run(access.Get(), {{"Subject", subject.Get()}}), 1);
    EXPECT_EQ(ReadBook(path), (std::vector<std::string>{"['a\xEF\xBF\xBD"
                                                        "b\xF0\x9F\x98\x80']"}));
}

} // namespace excel_access_test
