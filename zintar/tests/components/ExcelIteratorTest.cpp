// Excel Iterator over the real spreadsheet stand-in: its fragment, rows into the variables one per pass
// over workbooks written with openpyxl, the end of the loop on every pass without a row, and its trace.
#include "zintar/ExcelIterator.h"
#include "zintar/ExcelSheetAccess.h"
#include "zintar/tests/components/ExcelComponentTestSupport.h"

namespace excel_iterator_test {

using excel_component_test::ExcelComponentFixture;
using excel_component_test::SheetRows;

// Drives the Excel Iterator the way a rule script would, but from C++: set its properties,
// generate the script fragment, hand over the variables, then call Start2 once and Next until the
// first variable is empty. The first variable is the loop's signal, so the tests often preset it
// with old text to prove that the iterator clears it. Workbooks are written by Python beforehand,
// and results are read back from the script variables, the engine's recorded calls and the
// debugger's lines.
constexpr LONG kRange = 0x10, kWhere = 0x20;
// The kind of condition shares the flags value with the two bits above: kWhere | kNotEqual is
// 0x23, while kWhere | kEmpty is plain 0x20, since kEmpty adds no bit.
constexpr LONG kEmpty = 0, kNotEmpty = 1, kEqual = 2, kNotEqual = 3;

class ExcelIteratorTest : public ExcelComponentFixture {
protected:
    // Path, flags and script name go through the component's descriptor, the column variables
    // through its custom properties, and the step variable's name through the iterator itself.
    // Variables holds one name per line, the first line for the first column. The script name
    // ExcelIterator1 comes back in the generated code and in the trace, so the expected texts
    // depend on it.
    ComPtr<IKVBIterator> NewIterator(const std::string& path, LONG flags, const std::string& variables,
                                     const std::string& number = "") {
        ComPtr<IKVBIterator> iterator = Create<IKVBIterator>(CLSID_KVBExcelIterator);
        ComPtr<IKVBComponent> descriptor = DescriptorOf(iterator.Get());
        descriptor->put_ScriptName(Text("ExcelIterator1").Get());
        descriptor->put_String(Text(path).Get());
        descriptor->put_Flags(flags);
        PutCustom(descriptor.Get(), "Variables", TextValue(variables));
        iterator->put_Number(Text(number).Get());
        return iterator;
    }

    // GenerateScript, then AddVariable for each variable, as the rule script does.
    static ComPtr<ScriptTestEngine>
    Prepare(IKVBIterator* iterator, const std::vector<std::pair<std::string, IDispatch*>>& variables) {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(iterator, ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        // Besides column variables, a test passes here the variables that placeholders refer to,
        // such as Who or Folder. The pointers are borrowed from the caller, whose variables stay
        // alive through the walk.
        for (const auto& [name, variable] : variables) {
            LONG kept = 0;
            iterator->AddVariable(Text(name).Get(), variable, &kept);
        }
        return engine;
    }

    // The loop of the fragment: every pass's variables joined by "|"; at most a bounded number of passes.
    static std::vector<std::string> Passes(IKVBIterator* iterator, IDispatch* first, IDispatch* number,
                                           const std::vector<IDispatch*>& shown) {
        // Keeps a walk that never empties the first variable from hanging the test. If the bound
        // is reached with result still 1, the final check for 0 fails.
        constexpr int kMaxPasses = 50;
        std::vector<std::string> passes;
        LONG result = 0;
        EXPECT_EQ(iterator->Start2(nullptr, first, number, &result), S_OK);
        // Start2 has already loaded the first row, so the test comes before any Next. An empty
        // text is not the end: a row whose first cell is blank gives "" and goes on, while
        // VT_EMPTY, shown as "(empty)", stops the loop.
        for (int pass = 0; pass < kMaxPasses && ValueOf(first) != "(empty)"; ++pass) {
            EXPECT_EQ(result, 1);
            std::string text;
            for (std::size_t i = 0; i < shown.size(); ++i)
                text += (i ? "|" : "") + ValueOf(shown[i]);
            passes.push_back(text);
            EXPECT_EQ(iterator->Next(&result), S_OK);
        }
        EXPECT_EQ(result, 0);
        return passes;
    }
};

TEST_F(ExcelIteratorTest, Fragments) {
    struct Case {
        std::string variables, number, equal;
        LONG cache;
        std::string code;
    };
    // The first case differs from the second by the cache setting, which adds the Message line,
    // and by the step variable, which becomes a third argument of Start2. The loop condition tests
    // the first column's variable, so without a usable one there is no loop to write.
    const std::vector<Case> cases = {
        {"Name\nMail", "Row", "", 1,
         "ExcelIterator1.Message = message;\r\n"
         "var ExcelIterator1_Retval = ExcelIterator1.Start2(message, Name,Row);\n"
         "for(ExcelIterator1_Retval;!Stopped && Retval && Name.value != null;ExcelIterator1.Next())\n{"},
        {"Name", "", "", 0,
         "var ExcelIterator1_Retval = ExcelIterator1.Start2(message, Name);\n"
         "for(ExcelIterator1_Retval;!Stopped && Retval && Name.value != null;ExcelIterator1.Next())\n{"},
        // No first variable, or names that are no script code: the components under it never run.
        {"", "", "", 0, "{\nRetval = false;"},
        {"", "Row", "<%Sender%>", 0, "{\nRetval = false;"},
        {"Name);x(", "", "", 0, "{\nRetval = false;"},
    };
    for (const Case& c : cases) {
        ComPtr<IKVBIterator> iterator = NewIterator("book.xlsx", 0, c.variables, c.number);
        PutCustom(DescriptorOf(iterator.Get()).Get(), "CacheEnable", vlm::Variant(int32_t{c.cache}));
        PutCustom(DescriptorOf(iterator.Get()).Get(), "Equal", TextValue(c.equal));
        ComPtr<ScriptTestEngine> engine = Prepare(iterator.Get(), {});
        // The next line indexes the last call but one, which would wrap around with fewer than two
        // calls.
        ASSERT_GE(engine->calls.size(), 2u);
        // The code is the last call but one because the script item is added after it.
        EXPECT_EQ(engine->calls[engine->calls.size() - 2], "Code|" + c.code) << c.variables;
        EXPECT_EQ(engine->calls.back(), "Item|ExcelIterator1|6");
    }
    // The blank line between Name and Mail stands for a column that goes into no variable. It
    // counts as one of the four names but is not declared to the engine below.
    ComPtr<IKVBIterator> iterator = NewIterator("<%Folder%>/book.xlsx", 0, "Name\n\nMail", "Row");
    ComPtr<IKVBVariableSupport> support;
    ASSERT_EQ(QueryInterfaceTo(iterator.Get(), support), S_OK);
    LONG count = 0;
    support->GetVariableCount(&count);
    EXPECT_EQ(count, 4); // "Name", "", "Mail" and "Row"
    ComPtr<ScriptTestEngine> engine = Prepare(iterator.Get(), {});
    // What remains without the closing Code and Item calls is the declarations. Folder is among
    // them because the path's placeholder needs it, and the list is in alphabetical order, not in
    // column order.
    const std::vector<std::string> declared(engine->calls.begin(), engine->calls.end() - 2);
    EXPECT_EQ(declared, (std::vector<std::string>{"Variable2|ExcelIterator1|Folder|Folder|(null)",
                                                  "Variable2|ExcelIterator1|Mail|Mail|(null)",
                                                  "Variable2|ExcelIterator1|Name|Name|(null)",
                                                  "Variable2|ExcelIterator1|Row|Row|(null)"}));
}

TEST_F(ExcelIteratorTest, RowsOfTheRangeReachTheVariablesOnePerPass) {
    // The second row is wholly empty, the third has blanks and a line break in its last column,
    // and the fifth has nothing there. The doubled backslash leaves \n for Python to turn into the
    // line break.
    const SheetRows orders = {
        {"'A-1'", "'ann'", "'open'"}, {"None", "None", "None"},   {"'A-3'", "'cy'", "'  \\n'"},
        {"'a-4'", "'dee'", "'done'"}, {"'A-5'", "'eve'", "None"},
    };
    struct Case {
        const char* what;
        std::string firstCell;
        LONG flags;
        std::string rangeText;
        LONG conditionColumn;
        std::string equal;
        std::vector<std::string> passes;
    };
    // Condition columns count from 0, so column 2 is the one holding 'open' and 'done'. With
    // kEmpty, rows 2, 3 and 5 pass, numbered 1, 2 and 3: Row counts the passes, not the sheet's
    // rows. For the range B4:C5 the data starts at B3, so B4 is the empty second row and B5 is
    // A-3.
    const std::vector<Case> cases = {
        {"every used row, an empty one as empty texts",
         "A1",
         0,
         "",
         0,
         "",
         {"A-1|ann|1", "||2", "A-3|cy|3", "a-4|dee|4", "A-5|eve|5"}},
        {"condition empty: blanks and line breaks count as empty",
         "A1",
         kWhere | kEmpty,
         "",
         2,
         "",
         {"||1", "A-3|cy|2", "A-5|eve|3"}},
        {"condition not empty",
         "A1",
         kWhere | kNotEmpty,
         "",
         0,
         "",
         {"A-1|ann|1", "A-3|cy|2", "a-4|dee|3", "A-5|eve|4"}},
        {"condition equal ignores letter case", "A1", kWhere | kEqual, "", 0, "A-4", {"a-4|dee|1"}},
        {"condition equal from a placeholder", "A1", kWhere | kEqual, "", 1, "<%Who%>", {"A-3|cy|1"}},
        {"condition not equal",
         "A1",
         kWhere | kNotEqual,
         "",
         1,
         "ann",
         {"||1", "A-3|cy|2", "a-4|dee|3", "A-5|eve|4"}},
        {"a range below row 1 walks its own rows and ends with it",
         "B3",
         kRange,
         "B4:C5",
         0,
         "",
         {"||1", "A-3|cy|2"}},
        {"a range longer than the data ends with the data",
         "B3",
         kRange,
         "B3:C100",
         0,
         "",
         {"A-1|ann|1", "||2", "A-3|cy|3", "a-4|dee|4", "A-5|eve|5"}},
        {"one cell alone is a one-cell range: Sender has no column",
         "A1",
         kRange,
         "A3",
         0,
         "",
         {"A-3|(empty)|1"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = Book("walk" + std::to_string(index++) + ".xlsx");
        WriteBook(path, orders, c.firstCell);
        ComPtr<IKVBIterator> iterator = NewIterator(path, c.flags, "Number\nSender\n", "Row");
        ComPtr<IKVBComponent> descriptor = DescriptorOf(iterator.Get());
        PutCustom(descriptor.Get(), "SheetRange", TextValue(c.rangeText));
        PutCustom(descriptor.Get(), "SheetAction", vlm::Variant(int32_t{c.conditionColumn}));
        PutCustom(descriptor.Get(), "Equal", TextValue(c.equal));
        // Fresh variables for each case make "(empty)" in Sender mean that the walk did not write
        // it, as in the one-cell range.
        ComPtr<IDispatchEx> number = Variable(), sender = Variable(), row = Variable(),
                            who = Variable(TextValue("cy"));
        Prepare(iterator.Get(),
                {{"Number", number.Get()}, {"Sender", sender.Get()}, {"Row", row.Get()}, {"Who", who.Get()}});
        EXPECT_EQ(Passes(iterator.Get(), number.Get(), row.Get(), {number.Get(), sender.Get(), row.Get()}),
                  c.passes)
            << c.what;
        // The pass that ends the walk still numbers itself.
        EXPECT_EQ(ValueOf(row.Get()), std::to_string(c.passes.size() + 1)) << c.what;
    }
}

TEST_F(ExcelIteratorTest, EveryCallWithoutARowEmptiesTheFirstVariable) {
    const std::string path = Book("errors.xlsx");
    WriteBook(path, {{"'A-1'", "'x'"}, {"'A-2'", "'y'"}});
    Python(R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
wb.worksheets[0]["B2"].value = "#N/A"
wb.worksheets[0]["B2"].data_type = "e"
wb.save(sys.argv[1])
)PY",
           {path});
    struct Case {
        const char* what;
        std::string path;
        LONG sheet;
        LONG flags;
        std::string rangeText;
        std::vector<std::string> passes;
    };
    // In the last case the condition column is B. 'x' differs from "nothing", so A-1 is given; B2
    // then holds an error value, and the walk ends there instead of giving A-2.
    const std::vector<Case> cases = {
        {"no such workbook", Book("missing.xlsx"), 0, 0, "", {}},
        {"a sheet past the last one", path, 7, 0, "", {}},
        {"a range text that names no cells", path, 0, kRange, "nonsense", {}},
        {"an error value in the condition cell ends the walk", path, 0, kWhere | kNotEqual, "", {"A-1"}},
    };
    for (const Case& c : cases) {
        ComPtr<IKVBIterator> iterator = NewIterator(c.path, c.flags, "Number");
        PutCustom(DescriptorOf(iterator.Get()).Get(), "Sheet", vlm::Variant(int32_t{c.sheet}));
        PutCustom(DescriptorOf(iterator.Get()).Get(), "SheetRange", TextValue(c.rangeText));
        PutCustom(DescriptorOf(iterator.Get()).Get(), "SheetAction", vlm::Variant(int32_t{1}));
        PutCustom(DescriptorOf(iterator.Get()).Get(), "Equal", TextValue("nothing"));
        // The old text would start the loop in the script, so the iterator has to clear it even
        // when the workbook, the sheet or the range cannot be used.
        ComPtr<IDispatchEx> number = Variable(TextValue("from the last message"));
        Prepare(iterator.Get(), {{"Number", number.Get()}});
        EXPECT_EQ(Passes(iterator.Get(), number.Get(), nullptr, {number.Get()}), c.passes) << c.what;
        EXPECT_EQ(ValueOf(number.Get()), "(empty)") << c.what;
        // A Next after the end finds no walk and still ends the loop.
        PutVariableValueEx(number.Get(), TextValue("set by the script").Get());
        LONG result = -1;
        EXPECT_EQ(iterator->Next(&result), S_OK);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ValueOf(number.Get()), "(empty)") << c.what;
    }
}

// Message values choose no other workbook to read: only a value at the path's start is a path.
TEST_F(ExcelIteratorTest, RowsComeFromTheBookTheFilledPathLetsThrough) {
    // Each book holds its own relative path as its one cell, so the single pass tells which file
    // was opened. With Name "../x", for instance, the walk must give "sub/.._x.xlsx"; x.xlsx
    // exists too, so going up a folder would show as "x.xlsx".
    WriteFilledPathBooks();
    for (const auto& c : excel_component_test::kFilledPathCases) {
        ComPtr<IKVBIterator> iterator = NewIterator(AtHome(c.setting), 0, "Number");
        ComPtr<IDispatchEx> folder = Variable(TextValue(AtHome(c.folder))),
                            name = Variable(TextValue(c.name)), number = Variable();
        Prepare(iterator.Get(), {{"Folder", folder.Get()}, {"Name", name.Get()}, {"Number", number.Get()}});
        EXPECT_EQ(Passes(iterator.Get(), number.Get(), nullptr, {number.Get()}),
                  (std::vector<std::string>{c.book}))
            << c.setting << " " << c.name;
    }

    ComPtr<IKVBIterator> iterator = NewIterator("<%Folder%>/x.xlsx", 0, "Number");
    ComPtr<IKVBDebugSupport> support;
    ASSERT_EQ(QueryInterfaceTo(iterator.Get(), support), S_OK);
    support->put_Debugger(debugger.Get());
    // Adding kKVBExcelMaxPath slashes after the home path puts the filled path over the limit
    // however short the home is. The setting itself is short, so the length has to be checked
    // after the placeholder is filled.
    ComPtr<IDispatchEx> folder = Variable(TextValue(home.Path() + std::string(kKVBExcelMaxPath, '/'))),
                        number = Variable(TextValue("from the last message"));
    Prepare(iterator.Get(), {{"Folder", folder.Get()}, {"Number", number.Get()}});
    EXPECT_EQ(Passes(iterator.Get(), number.Get(), nullptr, {number.Get()}), std::vector<std::string>{});
    EXPECT_EQ(ValueOf(number.Get()), "(empty)");
    // Fatal because back() on an empty list is undefined.
    ASSERT_FALSE(debugger->lines.empty());
    EXPECT_NE(debugger->lines.back().find("longer than 4096 bytes"), std::string::npos)
        << debugger->lines.back();
}

TEST_F(ExcelIteratorTest, TheTraceFollowsEveryPass) {
    const std::string path = Book("trace.xlsx");
    WriteBook(path, {{"'a'", "'b'"}});
    ComPtr<IKVBIterator> iterator = NewIterator(path, 0, "First\nSecond", "Row");
    ComPtr<IKVBDebugSupport> support;
    ASSERT_EQ(QueryInterfaceTo(iterator.Get(), support), S_OK);
    support->put_Debugger(debugger.Get());
    ComPtr<IDispatchEx> first = Variable(), second = Variable(), row = Variable();
    Prepare(iterator.Get(), {{"First", first.Get()}, {"Second", second.Get()}, {"Row", row.Get()}});
    EXPECT_EQ(Passes(iterator.Get(), first.Get(), row.Get(), {first.Get(), second.Get(), row.Get()}),
              (std::vector<std::string>{"a|b|1"}));
    // The first three lines belong to opening the workbook, the rest to the walk. The second
    // iteration finds no row: it sets Row to 2, touches neither First nor Second in the trace, and
    // ends with Failed, which is the normal end of a walk here.
    EXPECT_EQ(debugger->lines,
              (std::vector<std::string>{
                  "RenderTitle: Excel Iterator", "ScriptName: ExcelIterator1", "Excel File: " + path,
                  "RenderTitle: Excel Iterator", "ScriptName: ExcelIterator1", "Action: Iterate Excel Data",
                  "Iteration: 1", "Setup variable: First", "Variable data: a", "Setup variable: Second",
                  "Variable data: b", "Setup variable: Row", "Variable data: 1", "Status: Succeeded",
                  "Iteration: 2", "Setup variable: Row", "Variable data: 2", "Status: Failed"}));
}

} // namespace excel_iterator_test

namespace excel_iterator_test {

TEST_F(ExcelIteratorTest, AnEmptySheetGivesNoPass) {
    const std::string path = Book("empty.xlsx");
    // With no rows given the sheet Data still exists but has no cells. The second sheet does hold
    // one, so a pass here would mean the wrong sheet was read.
    WriteBook(path, {});
    ComPtr<IKVBIterator> iterator = NewIterator(path, 0, "Number");
    ComPtr<IDispatchEx> number = Variable(TextValue("from the last message"));
    Prepare(iterator.Get(), {{"Number", number.Get()}});
    EXPECT_EQ(Passes(iterator.Get(), number.Get(), nullptr, {number.Get()}), std::vector<std::string>{});
}

// A walk left after its first row keeps its workbook open; the next walk, for another path, reads that
// other workbook.
TEST_F(ExcelIteratorTest, AWalkLeftEarlyHandsItsWorkbookToNoOtherPath) {
    WriteBook(Book("first.xlsx"), {{"'first 1'"}, {"'first 2'"}});
    WriteBook(Book("second.xlsx"), {{"'second 1'"}});
    ComPtr<IKVBIterator> iterator = NewIterator("<%Name%>", 0, "Number");
    ComPtr<IDispatchEx> name = Variable(TextValue(Book("first.xlsx"))), number = Variable();
    Prepare(iterator.Get(), {{"Name", name.Get()}, {"Number", number.Get()}});
    LONG result = 0;
    // Start2 without a following Next leaves the walk standing on row 1 of 2.
    ASSERT_EQ(iterator->Start2(nullptr, number.Get(), nullptr, &result), S_OK);
    EXPECT_EQ(ValueOf(number.Get()), "first 1");
    // Changing the variable is enough to name another workbook, as the path is filled again at the
    // next Start2 on the same iterator. Had the old walk been kept, "first 1" or "first 2" would
    // turn up in the passes.
    PutVariableValueEx(name.Get(), TextValue(Book("second.xlsx")).Get());
    EXPECT_EQ(Passes(iterator.Get(), number.Get(), nullptr, {number.Get()}),
              std::vector<std::string>{"second 1"});
}

} // namespace excel_iterator_test
