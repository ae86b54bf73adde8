// What the spreadsheet components' tests share: the components served under a module registrator, the
// real spreadsheet stand-in (libvlmexcel) registered as "Excel.Application" with the worker running,
// Python with openpyxl writing the workbooks a test starts from and reading back what was written, script
// variables and a debugger that records its lines.
#pragma once

#include "framework/tests/HolderTestObjects.h"
#include "framework/tests/ScriptTestEngine.h"
#include "framework/tests/TestDebuggerBase.h"
#include "framework/text/BstrText.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/ExpandoObject.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/CodePage.h"
#include "zintar/ExcelAccess.h"
#include "zintar/ExcelCacheItem.h"
#include "zintar/ExcelIterator.h"
#include "zintar/ExcelThread.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace excel_component_test {

// Keeps every debug line, from WriteLog and WriteLog2 alike.
class LineDebugger final : public TestDebuggerBase<LineDebugger> {
public:
    HRESULT WriteLog(BSTR text, LONG, VARIANT*) override {
        lines.push_back(vlm::WideToAnsi(std::u16string_view(text ? text : u"")));
        return S_OK;
    }
    HRESULT WriteLog2(IDispatch*, BSTR text, LONG, VARIANT*) override { return WriteLog(text, 0, nullptr); }

    std::vector<std::string> lines;
};

// Rows of cells as Python literals ("'a'", "3", "None"), row 1 first.
using SheetRows = std::vector<std::vector<std::string>>;

// Writes the workbook: argv[2] is a Python literal of {sheet title: (first cell, rows)}.
constexpr const char* kWriteWorkbook = R"PY(
import ast, sys, openpyxl
from openpyxl.utils.cell import coordinate_from_string, column_index_from_string
wb = openpyxl.Workbook()
wb.remove(wb.active)
for title, (start, rows) in ast.literal_eval(sys.argv[2]).items():
    ws = wb.create_sheet(title)
    col, row = coordinate_from_string(start)
    col = column_index_from_string(col)
    for r, values in enumerate(rows):
        for c, v in enumerate(values):
            if v is not None:
                ws.cell(row=row + r, column=col + c, value=v)
wb.save(sys.argv[1])
)PY";

// Prints every row of sheet argv[2] from row 1 to its last row as a Python list literal per line.
constexpr const char* kReadSheet = R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[int(sys.argv[2])]
for row in ws.iter_rows(min_row=1, max_row=ws.max_row, values_only=True):
    while row and row[-1] is None:
        row = row[:-1]
    print(repr(list(row)))
)PY";

// A workbook path filled from Folder and Name; the book it reaches, relative to the test's home.
struct FilledPathCase {
    const char* setting; // "~" stands for the home folder
    const char* folder;  // the same
    const char* name;
    const char* book;
};
// A value at the very start is a path; a value after it stays one name in the folder the rule wrote.
inline const std::vector<FilledPathCase> kFilledPathCases = {
    {"<%Folder%>/x.xlsx", "~", "", "x.xlsx"},
    {"<%Folder%>", "~/sub/a/b.xlsx", "", "sub/a/b.xlsx"},
    {"~/sub/<%Name%>.xlsx", "", "../x", "sub/.._x.xlsx"},
    {"~/sub/<%Name%>.xlsx", "", "..\\x", "sub/.._x.xlsx"},
    {"~/sub/<%Name%>.xlsx", "", "a/b", "sub/a_b.xlsx"},
    {"~/sub/<%Name%>.xlsx", "", "..", "sub/_.xlsx"},
    {"<%Folder%>/sub/<%Name%>.xlsx", "~", "../x", "sub/.._x.xlsx"},
};
// Every book the cases reach, and the ones a value would reach as a path.
inline const std::vector<std::string> kFilledPathBooks = {"x.xlsx", "sub/a/b.xlsx", "sub/.._x.xlsx",
                                                          "sub/a_b.xlsx", "sub/_.xlsx"};

class ExcelComponentFixture : public HolderFixture {
protected:
    ExcelComponentFixture() {
        static void* const library = dlopen(VLM_EXCEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_TRUE(library) << dlerror();
        if (auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"))) {
            EXPECT_EQ(registerServer(), S_OK);
        }
        KVBStartExcelThread();
        vlm::CreateObject(debugger);
    }
    ~ExcelComponentFixture() override { KVBStopExcelThread(); }

    std::string Book(const std::string& name) const { return home.Path() + "/" + name; }

    // Runs a Python script with arguments; its standard output (errors go to the test's output).
    std::string Python(const char* script, const std::vector<std::string>& args) {
        const std::string scriptPath = home.Path() + "/script.py";
        std::ofstream(scriptPath, std::ios::trunc) << script;
        std::string command = "/usr/bin/python3 " + scriptPath;
        for (const std::string& arg : args)
            command += " \"" + arg + "\"";
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return output;
        char buffer[4096];
        std::size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, got);
        const int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return output;
    }

    // One sheet "Data" with rows from firstCell; a second sheet "Other" with one cell.
    void WriteBook(const std::string& path, const SheetRows& rows, const std::string& firstCell = "A1") {
        std::string literal = "{'Data': ('" + firstCell + "', [";
        for (const auto& row : rows) {
            literal += "[";
            for (const std::string& cell : row)
                literal += cell + ",";
            literal += "],";
        }
        literal += "]), 'Other': ('A1', [['other']])}";
        Python(kWriteWorkbook, {path, literal});
    }

    // "~" at the start of text as the home folder.
    std::string AtHome(const std::string& text) const {
        return text.rfind('~', 0) == 0 ? home.Path() + text.substr(1) : text;
    }
    // Every book of kFilledPathBooks, holding one cell: its own name.
    void WriteFilledPathBooks() {
        std::filesystem::create_directories(home.Path() + "/sub/a");
        for (const std::string& book : kFilledPathBooks)
            WriteBook(Book(book), {{"'" + book + "'"}});
    }

    // The sheet's rows as openpyxl reads them, one Python list literal each.
    std::vector<std::string> ReadBook(const std::string& path, int sheet = 0) {
        std::vector<std::string> rows;
        std::string output = Python(kReadSheet, {path, std::to_string(sheet)});
        std::size_t start = 0;
        for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
            rows.push_back(output.substr(start, end - start));
        return rows;
    }

    static ComPtr<IKVBComponent> DescriptorOf(IUnknown* component) {
        ComPtr<IKVBComponent> descriptor;
        QueryInterfaceTo(component, descriptor);
        return descriptor;
    }
    static void PutCustom(IKVBComponent* descriptor, const char* name, const vlm::Variant& value) {
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant copy(value);
        put_CustomProperty(properties.Get(), name, copy.Get());
    }
    static vlm::Variant TextValue(const std::string& ansi) {
        return vlm::Variant(std::u16string_view(vlm::AnsiToWide(ansi)));
    }
    static vlm::Bstr Text(const std::string& ansi) { return KVBBstrText(ansi); }

    // A script variable; its "value" holds value when one is given.
    static ComPtr<IDispatchEx> Variable(std::optional<vlm::Variant> value = std::nullopt) {
        ComPtr<IDispatchEx> variable;
        EXPECT_EQ(vlm::CreateExpandoObject(variable.ReleaseAndGetAddressOf()), S_OK);
        if (value)
            PutVariableValueEx(variable.Get(), value->Get());
        return variable;
    }
    // The variable's value as text; "(empty)" for VT_EMPTY, "(type N)" for other non-texts.
    static std::string ValueOf(IDispatch* variable) {
        vlm::Variant value;
        GetVariableValueEx(variable, value.Get());
        if (value.Type() == VT_EMPTY)
            return "(empty)";
        if (value.Type() != VT_BSTR)
            return "(type " + std::to_string(value.Type()) + ")";
        return vlm::WideToAnsi(std::u16string_view(value.Get()->bstrVal ? value.Get()->bstrVal : u""));
    }

    vlm::testing::TempHome home;
    ScopedClass cacheItemClass = ScopedClass::Of<CKVBExcelCacheItem>(CLSID_KVBExcelCacheItem);
    ScopedClass accessClass = ScopedClass::Of<CKVBExcelAccess>(CLSID_KVBExcelAccess);
    ScopedClass iteratorClass = ScopedClass::Of<CKVBExcelIterator>(CLSID_KVBExcelIterator);
    ComPtr<LineDebugger> debugger;
};

} // namespace excel_component_test
