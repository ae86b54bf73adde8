#include "zintar/ExcelCacheItemInterface.h"
#include "zintar/ExcelThread.h"
#include "zintar/ZintarRegistrator.h"

#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/Registry.h"
#include "zintar/tests/FakeExcel.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <optional>
#include <string>

namespace zintar_module_test {

namespace {

using fake_excel::FakeExcel;
using fake_excel::FakeExcelScript;

// Gives nullopt when the key or the value is missing, and also when the data exceeds the 512-byte
// buffer, as the query then fails. An empty name reads the key's default value.
std::optional<std::string> RegistryText(HKEY root, const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char data[512] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(data);
}

ComPtr<IKVBRegistrator> NewRegistrator() {
    ComPtr<CKVBZintarRegistrator> registrator;
    EXPECT_EQ(vlm::CreateObject(registrator), S_OK);
    return ComPtr<IKVBRegistrator>(registrator.Get());
}

// The library file itself, loaded as the host loads it; its worker is its own, apart from the one
// compiled into this test.
class ZintarLibrary {
public:
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test.
    // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded later.
    ZintarLibrary() : handle_(dlopen(ZINTAR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~ZintarLibrary() {
        if (handle_)
            dlclose(handle_);
    }
    // A copy would close the same handle twice.
    ZintarLibrary(const ZintarLibrary&) = delete;
    ZintarLibrary& operator=(const ZintarLibrary&) = delete;

    // Check Loaded first, since dlsym needs a valid handle. An entry the library does not export
    // gives E_FAIL instead of a call through null.
    HRESULT Call(const char* entry) {
        auto function = reinterpret_cast<HRESULT (*)()>(dlsym(handle_, entry));
        return function ? function() : E_FAIL;
    }
    bool Loaded() const { return handle_ != nullptr; }

private:
    void* handle_;
};

} // namespace

TEST(ZintarModuleTest, RegistratorsStartOneWorkerAndShutdownStopsIt) {
    FakeExcel excel;
    ComPtr<IKVBRegistrator> first = NewRegistrator();
    KVBRequestSlot* slots = KVBExcelRequestSlots();
    ASSERT_NE(slots, nullptr);
    ComPtr<IKVBRegistrator> second = NewRegistrator();
    // The same slots pointer after the second registrator shows that it joined the running worker
    // instead of starting another.
    EXPECT_EQ(KVBExcelRequestSlots(), slots);

    vlm::Bstr book(u"a.xlsx");
    KVBExcelOpenRequest open;
    // The request carries only the string's pointer, so book has to stay alive until Submit is
    // done.
    open.book = book.Get();
    ASSERT_TRUE(CKVBExcelThread::Submit(kKVBExcelOpenSlot, &open, 0));
    ComPtr<IDispatch> workbook, sheet;
    // Attach takes over the references the request brought back without adding any, so the ComPtrs
    // release each exactly once.
    workbook.Attach(open.workbook);
    sheet.Attach(open.sheet);

    // Shutdown through either registrator stops the one worker; its books are saved on the way.
    EXPECT_EQ(second->Initialize(nullptr, nullptr), S_OK);
    EXPECT_EQ(KVBExcelRequestSlots(), nullptr);
    const std::vector<std::string> events = excel.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "save a.xlsx"), events.end());
    EXPECT_EQ(excel.Count(&FakeExcelScript::quits), 1);
    // A second shutdown, with the worker already stopped, must still succeed.
    EXPECT_EQ(first->Initialize(nullptr, nullptr), S_OK);
    EXPECT_EQ(KVBExcelRequestSlots(), nullptr);
    KVBReleaseModuleRegistrator();
}

TEST(ZintarModuleTest, TheLibraryRegistersItsClassesAndServesACacheItemThroughItsWorker) {
    FakeExcel excel;
    ZintarLibrary library;
    ASSERT_TRUE(library.Loaded()) << dlerror();
    // Has to come before the CoCreateInstance calls, which find the classes through these registry
    // entries.
    ASSERT_EQ(library.Call("DllRegisterServer"), S_OK);

    const std::string product = "Software\\Orvane\\Velmora";
    const std::string registrator = "{5B8F523B-8D08-48E9-9669-DEAD04113989}";
    const std::string cacheItem = "{A3BD17A2-0FF1-48F5-A582-F34E8AC53B7E}";
    EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, product + "\\Modules", "zintar"), registrator);
    EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "Zintar.KVBZintarRegistrator\\CurVer", ""),
              "Zintar.KVBZintarRegistrator.1");
    EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "Zintar.KVBExcelCacheItem.1\\CLSID", ""), cacheItem);
    EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "CLSID\\" + cacheItem, ""), "KVBExcelCacheItem Class");
    EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "CLSID\\" + cacheItem + "\\InprocServer32", "ThreadingModel"),
              "Apartment");
    EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "CLSID\\" + cacheItem + "\\TypeLib", ""),
              "{F3EBF7B5-1276-4EEC-B32E-5DBC25199F42}");
    EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "TypeLib\\{F3EBF7B5-1276-4EEC-B32E-5DBC25199F42}\\1.0", ""),
              "zintar 1.0 Type Library");

    ComPtr<IKVBRegistrator> moduleRegistrator;
    ASSERT_EQ(CoCreateInstance(CLSID_KVBZintarRegistrator, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(moduleRegistrator.ReleaseAndGetAddressOf())),
              S_OK);
    {
        // The inner scope releases the sheet and then the item, so the counts below are taken
        // after the item is gone.
        ComPtr<IKVBExcelCacheItem> item;
        ASSERT_EQ(CoCreateInstance(CLSID_KVBExcelCacheItem, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(item.ReleaseAndGetAddressOf())),
                  S_OK);
        vlm::Bstr book(u"a.xlsx");
        EXPECT_EQ(item->Open(book.Get(), 0), S_OK);
        ComPtr<IDispatch> sheet;
        item->get_Sheet(sheet.ReleaseAndGetAddressOf());
        EXPECT_TRUE(sheet);
    }
    // Checked before the shutdown below: letting the last item go is enough to close the workbook
    // and quit the application.
    EXPECT_EQ(excel.Count(&FakeExcelScript::closes), 1);
    EXPECT_EQ(excel.Count(&FakeExcelScript::quits), 1);
    EXPECT_EQ(moduleRegistrator->Initialize(nullptr, nullptr), S_OK);
    // Released by hand while the library is still loaded, because the object's code lives in it.
    moduleRegistrator = nullptr;
    EXPECT_EQ(library.Call("DllUnregisterServer"), S_OK);
    EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, product + "\\Modules", "zintar"), std::nullopt);
}

} // namespace zintar_module_test
