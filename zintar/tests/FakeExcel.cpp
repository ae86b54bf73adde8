/*
 * Plays Excel inside the test process. The constructor registers a class factory under the
 * Excel.Application name, so code that creates Excel gets a FakeObject instead, and further
 * objects are handed out by that object's Invoke. One script, owned by FakeExcel and referred to
 * by the factory and the objects, holds both the failures a test asks for and the counters, events
 * and arguments it reads back. Its mutex guards the calls, which may come from several threads.
 * FakeExcel must outlive every object it gave out.
 */
#include "zintar/tests/FakeExcel.h"

#include "platform/atl/ComClass.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace fake_excel {

namespace {

// Invoke compares against these same numbers, so an id changed here has to be changed there too.
// The transparent std::less<> lets a string view be looked up without making a string.
const std::map<std::u16string, DISPID, std::less<>> kMemberIds{
    {u"Workbooks", 0x23C}, {u"Quit", 0x12E},   {u"Open", 0x783},         {u"Close", 0x115}, {u"Save", 0x11B},
    {u"Saved", 0x12A},     {u"Sheets", 0x1E5}, {u"Item", 0xAA},          {u"Count", 0x76},  {u"Name", 0x6E},
    {u"Value", 0x6},       {u"Value2", 0x56C}, {u"Cells", 0xEE},         {u"Range", 0xC5},  {u"Rows", 0x102},
    {u"Columns", 0xF1},    {u"Row", 0x101},    {u"SpecialCells", 0x19A},
};

enum class Kind { Application, Workbooks, Workbook, Sheets, Sheet, Range, Cell, Recorder };

// Takes the length from the BSTR itself. Anything that is not a string, or is a null one, gives
// empty text.
std::string Narrow(const VARIANT& value) {
    if (value.vt != VT_BSTR || !value.bstrVal)
        return {};
    return vlm::WideToAnsi(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
}

// Converts a copy, so the argument keeps the type that the script records. A failed conversion
// gives -1, which the sheet range check turns down like any other index below 1.
int IntOf(const VARIANT& value) {
    vlm::Variant copy(value);
    return SUCCEEDED(copy.ChangeType(VT_I4)) ? copy->lVal : -1;
}

// DISP_E_EXCEPTION tells the caller to look into the EXCEPINFO for the real code and text. By
// COM's rules the caller frees the description string allocated here.
HRESULT Raise(EXCEPINFO* exception, const char16_t* description) {
    if (exception) {
        *exception = {};
        exception->scode = E_FAIL;
        exception->bstrDescription = SysAllocString(description);
    }
    return DISP_E_EXCEPTION;
}

// One class serves every kind of Excel object, and kind_ decides which ids Invoke answers. An id
// that the kind does not handle, or that comes with the wrong arguments, ends in
// DISP_E_MEMBERNOTFOUND, so a wrong call fails instead of passing unnoticed.
class FakeObject final : public vlm::ComClass<FakeObject, IDispatch> {
public:
    FakeObject(Kind kind, FakeExcelScript& script, std::string book = {}, int row = 0, int column = 0)
        : kind_(kind), script_(script), book_(std::move(book)), row_(row), column_(column) {}

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // The answer does not depend on the kind, so an id found through one object holds for all of
    // them. Just one name per call is supported. The lookup is counted before it can fail.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        std::lock_guard lock(script_.mutex);
        ++script_.nameLookups;
        std::u16string_view name(names[0]);
        auto it = kMemberIds.find(name);
        if (count != 1 || it == kMemberIds.end() || script_.unknownNames.contains(std::u16string(name))) {
            ids[0] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        ids[0] = it->second;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT*) override {
        // Held for the whole call, including the helpers below, which therefore must not lock it
        // again.
        std::lock_guard lock(script_.mutex);
        script_.callers.insert(std::this_thread::get_id());
        // Arguments in call order.
        std::vector<VARIANT> args(params->rgvarg, params->rgvarg + params->cArgs);
        std::reverse(args.begin(), args.end());
        switch (kind_) {
        case Kind::Recorder:
            return Record(id, flags, params, args, result);
        case Kind::Application:
            if (id == 0x23C && (flags & DISPATCH_PROPERTYGET))
                return Answer(result, Kind::Workbooks);
            if (id == 0x12E) {
                ++script_.quits;
                script_.events.push_back("quit");
                return S_OK;
            }
            break;
        case Kind::Workbooks:
            // Open counts only with all thirteen arguments. A shorter call falls through to
            // DISP_E_MEMBERNOTFOUND.
            if (id == 0x783 && args.size() == 13) {
                if (script_.failOpen)
                    return Raise(exception, u"cannot open");
                const std::string path = Narrow(args[0]);
                script_.events.push_back("open " + path);
                return Answer(result, Kind::Workbook, path);
            }
            break;
        case Kind::Workbook:
            // Accepts just a proper property put of VARIANT_TRUE, with its value named
            // DISPID_PROPERTYPUT.
            if (id == 0x12A && (flags & DISPATCH_PROPERTYPUT) && params->cNamedArgs == 1 &&
                params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT && args.size() == 1 &&
                args[0].vt == VT_BOOL && args[0].boolVal == VARIANT_TRUE) {
                script_.events.push_back("saved " + book_);
                return S_OK;
            }
            if (id == 0x11B) {
                // A failed save leaves neither a count nor an event, so the script lists only
                // saves that went through.
                if (script_.failSave)
                    return Raise(exception, u"cannot save");
                ++script_.saves;
                script_.events.push_back("save " + book_);
                return S_OK;
            }
            if (id == 0x115 && args.size() == 3) {
                ++script_.closes;
                // The type is kept next to the converted value, because 0 looks the same whether
                // it came as two bytes or four.
                script_.closeSaveChangesType = args[0].vt;
                script_.closeSaveChangesValue = IntOf(args[0]);
                script_.events.push_back("close " + book_);
                return S_OK;
            }
            if (id == 0x1E5)
                return Answer(result, Kind::Sheets, book_);
            if (id == 0x6E)
                return AnswerText(result, book_);
            break;
        case Kind::Sheets:
            if (id == 0xAA && args.size() == 1) {
                // Recorded before the checks, so a test can see which index was asked for even
                // when the sheet is refused. With a sheetCount of 3, items 1 to 3 succeed and 4
                // gives DISP_E_BADINDEX.
                script_.sheetItemType = args[0].vt;
                script_.sheetItemValue = IntOf(args[0]);
                if (script_.sheetItemFailsFor.contains(book_))
                    return Raise(exception, u"no such sheet");
                if (script_.sheetItemValue < 1 || script_.sheetItemValue > script_.sheetCount)
                    return DISP_E_BADINDEX;
                return Answer(result, Kind::Sheet, book_, script_.sheetItemValue);
            }
            break;
        case Kind::Sheet:
            if (id == 0x6E)
                return AnswerText(result, book_ + "#" + std::to_string(row_));
            if (id == 0xEE || id == 0xC5)
                return Answer(result, Kind::Range);
            break;
        case Kind::Range:
            if (id == 0xAA && args.size() == 2)
                return Answer(result, Kind::Cell, {}, IntOf(args[0]), IntOf(args[1]));
            break;
        case Kind::Cell:
            if (id == 0x6) {
                ++script_.cellValueReads;
                // Cells count from one and the table from zero, so row 1 reads index 0. Row 0
                // would wrap to a huge unsigned number and fail the size check. Each row is
                // measured by itself, so rows may differ in length, and a position outside the
                // table answers S_OK without writing a result.
                const size_t row = row_ - 1, column = column_ - 1;
                if (row < script_.cells.size() && column < script_.cells[row].size())
                    return script_.cells[row][column].CopyTo(result);
                return S_OK;
            }
            break;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    // Objects for the members that give one, a number for Count and Row, text for Name, else a value.
    HRESULT Record(DISPID id, WORD flags, const DISPPARAMS* params, const std::vector<VARIANT>& args,
                   VARIANT* result) {
        script_.recordedId = id;
        script_.recordedFlags = flags;
        script_.recordedArgs.clear();
        for (const VARIANT& arg : args)
            script_.recordedArgs.push_back(arg.vt);
        script_.recordedPut = params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
        switch (id) {
        case 0x23C:
        case 0xEE:
        case 0xC5:
        case 0xF1:
        case 0x102:
        case 0x19A:
        case 0x1E5:
        case 0x783:
            return Answer(result, Kind::Recorder);
        case 0xAA:
            // With one argument Item gives an object; with two it gives the plain value 1.
            return args.size() == 1 ? Answer(result, Kind::Recorder) : vlm::Variant(1).CopyTo(result);
        case 0x76:
        case 0x101:
            return vlm::Variant(7).CopyTo(result);
        case 0x6E:
            return AnswerText(result, "name");
        default:
            return vlm::Variant(1).CopyTo(result);
        }
    }

    // The variant put in result carries its own reference, so the new object lives on after the
    // local pointer is released. Creating it under the script's lock is fine because the
    // constructor does not take that lock.
    HRESULT Answer(VARIANT* result, Kind kind, std::string book = {}, int row = 0, int column = 0) {
        ComPtr<FakeObject> object;
        vlm::CreateObject(object, kind, script_, std::move(book), row, column);
        return vlm::Variant(static_cast<IDispatch*>(object.Get())).CopyTo(result);
    }
    static HRESULT AnswerText(VARIANT* result, const std::string& text) {
        return vlm::Variant(vlm::AnsiToWide(text)).CopyTo(result);
    }

    Kind kind_;
    FakeExcelScript& script_;
    std::string book_;
    // Holds the one-based sheet number for a Sheet and the one-based row for a Cell; the other
    // kinds leave it at 0.
    int row_;
    int column_;
};

// Creates an application for each request, as COM asks for it through the registered class.
class FakeFactory final : public vlm::ComClass<FakeFactory, IClassFactory> {
public:
    explicit FakeFactory(FakeExcelScript& script) : script_(script) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        {
            // The lock covers the flag and the counter together, and a refused creation is not
            // counted. Objects from NewApplication bypass the factory and so do not count either.
            std::lock_guard lock(script_.mutex);
            if (script_.failCreate)
                return E_FAIL;
            ++script_.applicationsCreated;
        }
        ComPtr<FakeObject> application;
        vlm::CreateObject(application, Kind::Application, script_);
        // QueryInterface adds the caller's reference, so the application remains when the local
        // pointer goes.
        return application->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    FakeExcelScript& script_;
};

} // namespace

// Two registrations are needed: the registry value leads from the name Excel.Application to the
// fake's class id, and the class object leads from that id to the factory.
FakeExcel::FakeExcel() {
    OLECHAR text[64];
    StringFromGUID2(kFakeExcelClsid, text, 64);
    const std::string clsid = vlm::WideToAnsi(text);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Excel.Application\\CLSID", 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size includes the terminating null, which REG_SZ data should carry.
    RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                   static_cast<DWORD>(clsid.size() + 1));
    RegCloseKey(key);
    ComPtr<FakeFactory> factory;
    vlm::CreateObject(factory, script_);
    // REGCLS_MULTIPLEUSE lets one registration serve any number of creations, which tests that
    // start a second application need. The class table keeps the factory alive after the local
    // pointer is gone.
    EXPECT_EQ(CoRegisterClassObject(kFakeExcelClsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie_),
              S_OK);
}

// Ends the class registration that refers to script_ before that member is destroyed. The registry
// value stays, and the next FakeExcel writes it again.
FakeExcel::~FakeExcel() {
    CoRevokeClassObject(cookie_);
}

// Returns a copy made under the lock, so a test can walk through it while the worker adds further
// events.
std::vector<std::string> FakeExcel::Events() {
    std::lock_guard lock(script_.mutex);
    return script_.events;
}

// Takes the counter as a pointer to member, as in Count(&FakeExcelScript::quits), so that one
// function can read any int of the script under the lock.
int FakeExcel::Count(int FakeExcelScript::*counter) {
    std::lock_guard lock(script_.mutex);
    return script_.*counter;
}

ComPtr<IDispatch> FakeExcel::NewApplication() {
    ComPtr<FakeObject> object;
    vlm::CreateObject(object, Kind::Application, script_);
    return ComPtr<IDispatch>(object.Get());
}

// Made directly, as nothing in the emulated Excel leads to a recorder from an application.
ComPtr<IDispatch> FakeExcel::NewRecorder() {
    ComPtr<FakeObject> object;
    vlm::CreateObject(object, Kind::Recorder, script_);
    return ComPtr<IDispatch>(object.Get());
}

ComPtr<IDispatch> FakeExcel::NewRange() {
    ComPtr<FakeObject> object;
    vlm::CreateObject(object, Kind::Range, script_);
    return ComPtr<IDispatch>(object.Get());
}

} // namespace fake_excel
