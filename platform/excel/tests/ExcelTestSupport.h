// What the spreadsheet stand-in's tests share: a temporary folder, Python with openpyxl as the oracle that
// writes the workbooks the tests start from and reads back what the stand-in wrote, and calls through
// IDispatch the way late-bound callers make them.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/VariantHolder.h"
#include "platform/excel/Objects.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace excel_test {

// The Debian interpreter, which has openpyxl, wherever PATH points first.
inline std::string PythonPath() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// The status stays -1 when the shell could not be started or did not exit normally, so a check for
// 0 fails in those cases too.
struct ScriptRun {
    int status = -1;
    std::string output;
};

// Owns one directory for as long as the object lives. Copying is deleted because the first copy to
// be destroyed would remove the folder under the other.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlm-excel-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the writable string and not
        // a literal.
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempFolder() {
        // The overload that takes an error code reports a failed removal through it, so the
        // destructor does not throw.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Runs a Python script (its text) with arguments; standard output and errors come back together.
inline ScriptRun RunPython(const TempFolder& folder, const std::string& script,
                           const std::vector<std::string>& args) {
    const std::string scriptPath = folder.File("script.py");
    // The unnamed stream closes at the end of this statement, so the script is fully on disk
    // before the interpreter starts. Every run in a folder reuses the same script.py.
    std::ofstream(scriptPath) << script;
    std::string command = PythonPath() + " " + scriptPath;
    // Single quotes keep the shell from splitting or expanding an argument, so an argument must
    // not contain a single quote itself.
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    // Sending errors to the same pipe puts a Python traceback into the output that the tests print
    // on failure.
    command += " 2>&1";
    ScriptRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, got);
    // pclose waits for the child and returns a wait status, from which the exit code still has to
    // be extracted.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// One late-bound call and what came back, with the exception's text when there was one.
struct Outcome {
    HRESULT hr = E_FAIL;
    vlm::Variant result;
    SCODE scode = S_OK;
    std::string description;

    // The pointer is borrowed from result and gets no reference of its own, so it is valid only
    // while this Outcome lives; null when the result is not an object.
    IDispatch* Object() const { return result.Type() == VT_DISPATCH ? result->pdispVal : nullptr; }
};

// The name is copied because GetIDsOfNames takes non-const text ending in a null, which a view
// does not promise.
inline DISPID IdOf(IDispatch* object, std::u16string_view name) {
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    object->GetIDsOfNames(IID_NULL, names, 1, 0x0800, &id);
    return id;
}

// Arguments are given in reading order and reversed here, as DISPPARAMS expects the last one
// first. The reversed VARIANTs are shallow copies: args still owns their strings and objects and
// outlives the call.
inline Outcome InvokeId(IDispatch* object, DISPID id, WORD flags, std::vector<vlm::Variant> args = {}) {
    std::vector<VARIANT> reversed;
    for (auto arg = args.rbegin(); arg != args.rend(); ++arg)
        reversed.push_back(**arg);
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // A property put must name its new value DISPID_PROPERTYPUT. Named arguments come first in the
    // array, which is where the reversal puts the last argument.
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    Outcome outcome;
    EXCEPINFO info{};
    UINT argErr = 0;
    outcome.hr = object->Invoke(id, IID_NULL, 0x0800, flags, &params, outcome.result.Get(), &info, &argErr);
    // Only this result fills in the exception details, and its three strings then belong to the
    // caller, which frees them after copying the description.
    if (outcome.hr == DISP_E_EXCEPTION) {
        outcome.scode = info.scode;
        if (info.bstrDescription)
            outcome.description = vlm::Utf16ToUtf8Preserving(
                std::u16string_view(info.bstrDescription, SysStringLen(info.bstrDescription)));
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
    return outcome;
}

// Both flags are passed because a late-bound caller reading object.Name(args) cannot tell a
// property from a method.
inline Outcome Get(IDispatch* object, std::u16string_view name, std::vector<vlm::Variant> args = {}) {
    return InvokeId(object, IdOf(object, name), DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(args));
}
inline Outcome Call(IDispatch* object, std::u16string_view name, std::vector<vlm::Variant> args = {}) {
    return InvokeId(object, IdOf(object, name), DISPATCH_METHOD, std::move(args));
}
// Keeps only the HRESULT; a caller that wants the exception's text has to use InvokeId.
inline HRESULT Put(IDispatch* object, std::u16string_view name, vlm::Variant value) {
    return InvokeId(object, IdOf(object, name), DISPATCH_PROPERTYPUT, {std::move(value)}).hr;
}

// COM marks an omitted optional argument with this error value, which differs from passing Empty.
inline vlm::Variant Missing() {
    vlm::Variant missing;
    missing.Get()->vt = VT_ERROR;
    missing.Get()->scode = DISP_E_PARAMNOTFOUND;
    return missing;
}

inline vlm::Variant Text(const std::string& utf8) {
    return vlm::Variant(std::u16string_view(vlm::Utf8ToUtf16Preserving(utf8)));
}

// The placeholder makes a comparison fail visibly instead of reading bstrVal from another type.
// The length comes from the BSTR, so embedded nulls are kept.
inline std::string TextOf(const vlm::Variant& value) {
    if (value.Type() != VT_BSTR)
        return "<not text>";
    return vlm::Utf16ToUtf8Preserving(std::u16string_view(value->bstrVal, SysStringLen(value->bstrVal)));
}

// A new application, as a caller that creates "Excel.Application" holds it.
inline ComPtr<IDispatch> NewApplication() {
    ComPtr<vlm::excel::ExcelApplication> application;
    EXPECT_EQ(vlm::CreateObject(application), S_OK);
    return ComPtr<IDispatch>(static_cast<vlm::excel::IExcelApplication*>(application.Get()));
}

// application.Workbooks.Open(path)
inline Outcome OpenWorkbook(IDispatch* application, const std::string& path) {
    // A failure here is returned as it is, so the caller's check of hr covers both steps.
    Outcome workbooks = Get(application, u"Workbooks");
    if (FAILED(workbooks.hr))
        return workbooks;
    return Call(workbooks.Object(), u"Open", {Text(path)});
}

// workbook.Worksheets(index) (1-based number or name)
inline ComPtr<IDispatch> SheetOf(IDispatch* workbook, vlm::Variant index) {
    Outcome sheets = Get(workbook, u"Worksheets");
    EXPECT_EQ(sheets.hr, S_OK);
    Outcome sheet = Get(sheets.Object(), u"Item", {std::move(index)});
    EXPECT_EQ(sheet.hr, S_OK) << sheet.description;
    // The ComPtr is built before the local Outcome gives up its result, so the object passes to
    // the caller while still referenced.
    return ComPtr<IDispatch>(sheet.Object());
}

// sheet.Range(address)
inline ComPtr<IDispatch> RangeOf(IDispatch* sheet, const std::string& address) {
    Outcome range = Get(sheet, u"Range", {Text(address)});
    EXPECT_EQ(range.hr, S_OK) << range.description;
    return ComPtr<IDispatch>(range.Object());
}

} // namespace excel_test
